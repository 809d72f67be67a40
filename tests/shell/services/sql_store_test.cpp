// The SQL store: bound values only, one shared connection per database file, ordered queue,
// write-ahead logging, and the connection names it accepts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

#include "base/paths.h"
#include "base/regular_file.h"
#include "shell/services/services.h"
#include "shell/services/sql_store.h"
#include "shell/services/support.h"
#include "support/bridge_harness.h"

namespace kestro::shell::services {
namespace {

using testing::TempDir;
using namespace std::string_literals;

// GoogleTest builds a new fixture for each test, so each starts with its own folder, its own store
// and two empty tables. SetUp runs before the test body, which can therefore count rows from zero.
class SqlStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  // The store asks the callback for its folder, and the callback reads dir. Keep dir declared
  // above store: members are destroyed in reverse order, so the store goes while its folder still
  // exists.
  SqlStore store{[this] { return std::filesystem::path(dir.path()); }};
  const std::string db = "sqlite:uploads.db";

  void SetUp() override {
    store.load(db);
    store.execute(db,
                  "CREATE TABLE IF NOT EXISTS upload_queue (id TEXT PRIMARY KEY, scope TEXT NOT NULL, seq INTEGER NOT "
                  "NULL, identity TEXT NOT NULL, meta TEXT, status TEXT NOT NULL, claimed_by TEXT, size REAL)",
                  json::array());
    // This index, not the primary key, decides what counts as the same upload: two rows with
    // different ids still clash when scope and identity match. The INSERT OR IGNORE test depends
    // on it.
    store.execute(db, "CREATE UNIQUE INDEX IF NOT EXISTS ux ON upload_queue(scope, identity)", json::array());
    // v has no declared type, so SQLite keeps a bound value in the kind it was bound as. A TEXT
    // column would turn the number 42 into the text "42" and spoil the type checks.
    store.execute(db, "CREATE TABLE IF NOT EXISTS vals (id TEXT PRIMARY KEY, v)", json::array());
  }
};

// Each value makes a round trip: one statement inserts it through a placeholder, a second reads it
// back by id, and the result is compared with the expected JSON.
TEST_F(SqlStoreTest, BoundValuesComeBackWithTheirTypesAndNeverChangeTheStatement) {
  struct Case {
    const char* name;
    json value;     // bound to a column without type affinity
    json expected;  // read back
  };
  // SQLite has no boolean and no object type, hence 1 for true and serialized text for the object.
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so it has to travel
  // as a 64-bit integer.
  const std::vector<Case> cases = {
      {"null", nullptr, nullptr},
      {"text with quotes", "o'neil \"x\"", "o'neil \"x\""},
      {"injection text", "x'); DROP TABLE upload_queue; --", "x'); DROP TABLE upload_queue; --"},
      {"true as 1", true, 1},
      {"big integer", int64_t{9007199254740993}, int64_t{9007199254740993}},
      {"whole double as integer", 42.0, 42},
      {"fraction", 0.25, 0.25},
      {"object as JSON text", json{{"replaceFotos", json::array({json{{"id", 7}}})}},
       "{\"replaceFotos\":[{\"id\":7}]}"},
      {"unicode", "ação 📷", "ação 📷"},
  };
  int seq = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // id is the primary key, so each case takes a new one: id-1, id-2 and so on.
    const std::string id = "id-" + std::to_string(++seq);
    auto r = store.execute(db, "INSERT INTO vals (id, v) VALUES (?, ?)", json::array({id, c.value}));
    EXPECT_EQ(r["rowsAffected"], 1);
    auto rows = store.select(db, "SELECT v FROM vals WHERE id = ?", json::array({id}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["v"], c.expected);
  }
  // One row per case, so no value made its INSERT add more or fewer rows than one.
  auto count = store.select(db, "SELECT COUNT(*) AS n FROM vals", json::array());
  EXPECT_EQ(count[0]["n"], static_cast<int>(cases.size()));
}

// Two properties an upload queue needs: adding the same file again changes nothing, and of two
// workers claiming one row only the first gets it. Both are read from rowsAffected.
TEST_F(SqlStoreTest, InsertOrIgnoreCountsOnlyNewRowsAndTheConditionalClaimIsWonOnce) {
  const char* insert =
      "INSERT OR IGNORE INTO upload_queue (id, scope, seq, identity, status) VALUES (?, ?, ?, ?, ?), (?, ?, ?, ?, ?)";
  auto first = store.execute(db, insert, json::array({"a", "s", 1, "f1", "pending", "b", "s", 2, "f1", "pending"}));
  EXPECT_EQ(first["rowsAffected"], 1);  // the same identity twice in one call: one row
  // Row c has a new id and seq but repeats scope s with identity f1, which row a already holds, so
  // it is skipped. Row d brings f2 and is stored, which makes the count 1.
  auto again = store.execute(db, insert, json::array({"c", "s", 3, "f1", "pending", "d", "s", 4, "f2", "pending"}));
  EXPECT_EQ(again["rowsAffected"], 1);

  // The test for a free row and the write of the claim are one UPDATE, so no other claim can slip
  // in between them. A caller learns whether it won from the count: w1 changes 1 row, then w2
  // finds claimed_by set and changes 0.
  const char* claim =
      "UPDATE upload_queue SET claimed_by = ? WHERE id = ? AND claimed_by IS NULL AND status = 'pending'";
  EXPECT_EQ(store.execute(db, claim, json::array({"w1", "a"}))["rowsAffected"], 1);
  EXPECT_EQ(store.execute(db, claim, json::array({"w2", "a"}))["rowsAffected"], 0);
  // Only a (seq 1) and d (seq 4) were stored, so they come back in that order.
  auto rows = store.select(db, "SELECT id, claimed_by FROM upload_queue ORDER BY seq", json::array());
  ASSERT_EQ(rows.size(), 2u);
  // The text is compared, not the JSON value, because key order matters here: sorted keys would
  // put claimed_by before id.
  EXPECT_EQ(rows[0].dump(), R"({"id":"a","claimed_by":"w1"})");  // columns in select order
  EXPECT_EQ(rows[1]["claimed_by"], nullptr);
}

// The cases need a row that already exists: the constraint case reuses its id, and the final count
// shows that no failing statement added or removed anything.
TEST_F(SqlStoreTest, ErrorsNameTheFaultAndLeaveTheDataAlone) {
  store.execute(db, "INSERT INTO upload_queue (id, scope, seq, identity, status) VALUES ('x', 's', 1, 'i', 'pending')",
                json::array());
  struct Case {
    const char* name;
    std::string db, query;
    json values;
    std::string message_part;
  };
  // In the constraint case the id x is taken while identity j is new, so the primary key is what
  // fails, not the index on scope and identity. That INSERT goes through select like the others,
  // so select has to report write errors too.
  const std::vector<Case> cases = {
      {"too few values", db, "SELECT * FROM upload_queue WHERE id = ? AND scope = ?", json::array({"x"}),
       "2 parameters but 1 values"},
      {"syntax", db, "SELEC 1", json::array(), "syntax error"},
      {"constraint", db, "INSERT INTO upload_queue (id, scope, seq, identity, status) VALUES ('x', 's', 2, 'j', 'p')",
       json::array(), "UNIQUE constraint failed"},
      {"not loaded", "sqlite:other.db", "SELECT 1", json::array(), "database sqlite:other.db not loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      store.select(c.db, c.query, c.values);
      // ADD_FAILURE records the failure and carries on, so a missing error does not keep the
      // remaining cases from running.
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(store.select(db, "SELECT COUNT(*) AS n FROM upload_queue", json::array())[0]["n"], 1);
}

// path_of turns a connection name into a file path without the database being loaded: sub/q.db is
// never opened here.
TEST_F(SqlStoreTest, ConnectionNamesStayInsideTheDataFolder) {
  EXPECT_EQ(store.path_of("sqlite:uploads.db"), std::filesystem::path(dir.path()) / "uploads.db");
  // The "." step is dropped, so different spellings of one file give one path. The shared
  // connection relies on this.
  EXPECT_EQ(store.path_of("sqlite:sub/./q.db"), std::filesystem::path(dir.path()) / "sub/q.db");
  // In order: no sqlite: prefix, no file name, a step above the folder, a path that enters a and
  // then climbs two levels, an absolute path, and a folder without a file name.
  for (const std::string bad :
       {"uploads.db", "sqlite:", "sqlite:../uploads.db", "sqlite:a/../../x.db", "sqlite:/tmp/x.db", "sqlite:sub/"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(store.path_of(bad), std::runtime_error);
  }
}

TEST_F(SqlStoreTest, OneConnectionPerFileInWriteAheadLogMode) {
  // The mode is read back from SQLite itself, so this shows what is in force on the connection,
  // not merely what was requested.
  EXPECT_EQ(store.select(db, "PRAGMA journal_mode", json::array())[0]["journal_mode"], "wal");
  EXPECT_EQ(store.select(db, "PRAGMA synchronous", json::array())[0]["synchronous"], 1);  // NORMAL
  // A second load (another window) and an equivalent name reach the same connection: a temporary
  // table, which only its own connection sees, is visible through both.
  store.load("sqlite:./uploads.db");
  store.execute(db, "CREATE TEMP TABLE t (v)", json::array());
  store.execute("sqlite:./uploads.db", "INSERT INTO t VALUES (1)", json::array());
  EXPECT_EQ(store.select(db, "SELECT v FROM t", json::array()).size(), 1u);
  // Two loads but one close: loads are not counted, and closing under one spelling also ends the
  // connection for the other.
  EXPECT_TRUE(store.close(db));
  EXPECT_THROW(store.select("sqlite:./uploads.db", "SELECT 1", json::array()), std::runtime_error);
  // The rows live in the file: a new connection reads them.
  store.load(db);
  EXPECT_EQ(store.select(db, "SELECT name FROM sqlite_master WHERE name = 'upload_queue'", json::array()).size(), 1u);
}

// Writes one commit large enough to trigger the copying of the log, then watches the size of the
// main file to see that it happened.
TEST_F(SqlStoreTest, AFullLogIsCopiedIntoTheDatabaseBesideTheStatements) {
  // about 1,500 pages in one commit: past the checkpoint threshold
  store.execute(db,
                "INSERT INTO vals (id, v) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                "1500) SELECT 'big-' || i, randomblob(4000) FROM n",
                json::array());
  // 1,500 blobs of 4,000 bytes are 6,000,000 bytes, so a file of 5,000,000 must have received most
  // of the log. The copy may finish after execute has returned, so the loop polls up to 200 times
  // at 50 ms, about 10 seconds.
  const auto file = std::filesystem::path(dir.path()) / "uploads.db";
  // the database file itself grows only when the log is copied into it
  for (int i = 0; i < 200 && std::filesystem::file_size(file) < 5'000'000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(std::filesystem::file_size(file), 5'000'000u);
  auto rows = store.select(db, "SELECT COUNT(*) AS n FROM vals WHERE id LIKE 'big-%'", json::array());
  EXPECT_EQ(rows[0]["n"], 1500);
}

// Queues 200 inserts and then one select without waiting in between. The select can see all rows
// in sequence only if the queue keeps the order of the calls.
TEST_F(SqlStoreTest, QueuedCallsRunInOrderOffTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  std::vector<std::future<std::pair<bool, json>>> answers;
  // Written by the jobs on another thread and read here, hence atomic.
  std::atomic<bool> off_thread{true};
  for (int i = 0; i < 200; ++i) {
    // A promise can be moved but not copied. Holding it by shared pointer lets the answer callback
    // be copied, and keeps the promise alive until the answer is in.
    auto p = std::make_shared<std::promise<std::pair<bool, json>>>();
    answers.push_back(p->get_future());
    // The job captures locals by reference, so the test must not return before the jobs are done;
    // the waits on the futures below see to that. i is captured by value because the loop changes
    // it.
    store.enqueue(
        db,
        [&, i] {
          if (std::this_thread::get_id() == caller) off_thread = false;
          return store.execute(
              db, "INSERT INTO upload_queue (id, scope, seq, identity, status) VALUES (?, 's', ?, ?, 'pending')",
              json::array({"r" + std::to_string(i), i, "i" + std::to_string(i)}));
        },
        [p](bool ok, json v) {
          p->set_value({ok, std::move(v)});
        });
  }
  auto p = std::make_shared<std::promise<std::pair<bool, json>>>();
  // rowid grows with each insert into this table, so ordering by it gives the order in which the
  // inserts ran, whatever their seq says.
  store.enqueue(
      db, [&] { return store.select(db, "SELECT seq FROM upload_queue ORDER BY rowid", json::array()); },
      [p](bool ok, json v) {
        p->set_value({ok, std::move(v)});
      });
  for (auto& a : answers) EXPECT_TRUE(a.get().first);
  auto [ok, rows] = p->get_future().get();
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), 200u);
  // Row i must hold seq i; two swapped inserts would show up at both positions.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(rows[static_cast<size_t>(i)]["seq"], i);
  EXPECT_TRUE(off_thread);
}

// Statements reach the database's own file only: no other file is attached, read or written.
TEST_F(SqlStoreTest, AttachAndVacuumIntoCannotReachOtherFiles) {
  // A second folder outside the store's own, so a file appearing there can only come from one of
  // the statements below.
  TempDir elsewhere;
  const std::string other = elsewhere / "other.db", copy = elsewhere / "copy.db";
  store.execute(db, "INSERT INTO vals VALUES ('k', 'segredo')", json::array());
  for (const std::string& q : std::vector<std::string>{
           "ATTACH DATABASE '" + other + "' AS o", "ATTACH ? AS o", "VACUUM INTO '" + copy + "'", "VACUUM INTO ?",
           "ATTACH 'file:" + other + "?mode=rwc' AS o", "SELECT load_extension('/tmp/x.so')"}) {
    SCOPED_TRACE(q);
    // Only the two statements with a real placeholder get a value: the target of VACUUM INTO ? is
    // copy, that of ATTACH ? is other. The file: form also contains a question mark, but inside
    // its quoted text, where it is no parameter; a value there would fail on the parameter count
    // instead.
    const json values = q.find('?') == std::string::npos || q.find("file:") != std::string::npos
                            ? json::array()
                            : json::array({q.starts_with("VACUUM") ? copy : other});
    // Both entry points must refuse, since either could otherwise be used to run the statement.
    EXPECT_THROW(store.execute(db, q, values), std::runtime_error);
    EXPECT_THROW(store.select(db, q, values), std::runtime_error);
  }
  // An exception alone is not enough: the refused statement must not have created a file before it
  // failed.
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_FALSE(std::filesystem::exists(copy));
  // The database itself still works.
  EXPECT_EQ(store.select(db, "SELECT v FROM vals", json::array())[0]["v"], "segredo");
}

// What page script could do to the file or the process through a statement is refused, with
// the database still answering afterwards: the tokenizer pointer function, pragmas that break
// the file or the sharing of it, SQL text cut short by a NUL.
TEST_F(SqlStoreTest, HarmfulFunctionsPragmasAndTextAreRefused) {
  store.execute(db, "INSERT INTO vals VALUES ('k', 'guardado')", json::array());
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"SELECT fts3_tokenizer('simple')", "not authorized"},
      {"SELECT FTS3_TOKENIZER('simple', x'0102030405060708')", "not authorized"},
      {"PRAGMA writable_schema=1", "not authorized"},
      {"PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='x' WHERE name='vals'", "not authorized"},
      {"PRAGMA journal_mode=OFF", "not authorized"},
      {"PRAGMA journal_mode=DELETE", "not authorized"},
      {"PRAGMA locking_mode=EXCLUSIVE", "not authorized"},
      {"PRAGMA temp_store_directory='/tmp'", "not authorized"},
      {"PRAGMA synchronous=OFF", "not authorized"},
      {"PRAGMA foreign_keys=OFF", "not authorized"},
      {"PRAGMA main.journal_mode=OFF", "not authorized"},
      {"PRAGMA main.locking_mode=EXCLUSIVE", "not authorized"},
      {"SELECT 1;\0 DROP TABLE vals"s, "the SQL text holds a NUL character"},
      {"\0"s, "the SQL text holds a NUL character"},
  };
  for (const auto& [query, part] : refused) {
    SCOPED_TRACE(query);
    // Pass 0 uses execute, pass 1 select.
    for (int select = 0; select < 2; ++select) {
      try {
        select ? store.select(db, query, json::array()) : store.execute(db, query, json::array());
        ADD_FAILURE() << "not refused";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
      }
    }
  }
  // The pragmas the page uses still work, and so does the database.
  EXPECT_NO_THROW(store.execute(db, "PRAGMA journal_mode=WAL", json::array()));
  // Setting the mode to the value it already has is allowed, in other letter case and with quotes
  // as well.
  EXPECT_NO_THROW(store.execute(db, "pragma Journal_Mode = 'wal'", json::array()));
  EXPECT_EQ(store.select(db, "PRAGMA journal_mode", json::array())[0]["journal_mode"], "wal");
  EXPECT_EQ(store.select(db, "SELECT v FROM vals WHERE id = 'k'", json::array())[0]["v"], "guardado");
  // Read as a C string, the first name would end at the NUL and mean uploads.db, which is already
  // loaded. It has to be refused as a whole.
  for (const std::string& bad : {"sqlite:uploads.db\0.x"s, "sqlite:\0"s}) {
    EXPECT_THROW(store.load(bad), std::runtime_error);
    try {
      store.path_of(bad);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // The message shows the name as base::printable_path renders it, not in raw form.
      EXPECT_EQ(std::string(e.what()), "invalid connection url: " + base::printable_path(bad));
    }
  }
}

// A statement that never ends is stopped at the time limit and a result that keeps growing at
// the size limit, each with a text that says so; the next call runs as usual.
TEST(SqlStoreLimits, EndlessStatementsAndHugeResultsAreStopped) {
  TempDir dir;
  // size_t{1} << 20 is 1,048,576 bytes, the 1 MiB in the expected text. Both limits are small here
  // so that the test reaches them quickly.
  SqlStore store([&] { return std::filesystem::path(dir.path()); },
                 SqlStore::Limits{std::chrono::milliseconds(300), size_t{1} << 20});
  const std::string db = "sqlite:uploads.db";
  store.load(db);
  store.execute(db, "CREATE TABLE t (v)", json::array());
  // The recursion has no end condition, so whatever follows this prefix decides how the statement
  // stops.
  const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
  struct Case {
    std::string query;
    bool select;
    std::string error;
  };
  // count(*) gives no row until its input ends, and the INSERT returns none, so only the time
  // limit can stop them. SELECT x keeps producing rows and meets the size limit first. The
  // zeroblob case passes that limit with a single value: 2,000,000 bytes against 1,048,576.
  const std::vector<Case> cases = {
      {endless + "SELECT count(*) FROM c", true, "the statement ran longer than 300 ms and was stopped"},
      {endless + "SELECT count(*) FROM c", false, "the statement ran longer than 300 ms and was stopped"},
      {endless + "INSERT INTO t SELECT x FROM c", false, "the statement ran longer than 300 ms and was stopped"},
      {endless + "SELECT x FROM c", true, "the result is larger than 1 MiB; ask for fewer rows or columns"},
      {"SELECT zeroblob(2000000) AS b", true, "the result is larger than 1 MiB; ask for fewer rows or columns"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto t0 = std::chrono::steady_clock::now();
    try {
      c.select ? store.select(db, c.query, json::array()) : store.execute(db, c.query, json::array());
      ADD_FAILURE() << "not stopped";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    // Far above the 300 ms limit, so a slow machine passes while a statement that is not
    // interrupted in time fails.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    // nothing of an interrupted write stays, and the connection answers
    EXPECT_EQ(store.select(db, "SELECT count(*) AS n FROM t", json::array())[0]["n"], 0);
  }
  // Within the limits all goes through.
  EXPECT_EQ(store.select(db, endless + "SELECT x FROM c LIMIT 1000", json::array()).size(), 1000u);
}

// BLOB values come back as their bytes in Base64 under "blob", not as arrays of numbers.
TEST_F(SqlStoreTest, BlobsComeBackCompactly) {
  // Three values that must stay distinguishable: a blob, an empty blob and a text.
  const auto rows = store.select(db, "SELECT x'0001feff' AS b, x'' AS e, 'x' AS t", json::array());
  ASSERT_EQ(rows.size(), 1u);
  // The four bytes 00 01 fe ff encode as one full group, AAH+, and a padded one, /w==.
  EXPECT_EQ(rows[0]["b"], json({{"blob", "AAH+/w=="}}));
  EXPECT_EQ(rows[0]["e"], json({{"blob", ""}}));
  EXPECT_EQ(rows[0]["t"], "x");
  // 8 MiB answer in about 11 MiB of text, where numbers took over 30 MiB
  const auto big = store.select(db, "SELECT randomblob(8388608) AS b", json::array());
  // 8,388,608 bytes make 2,796,203 groups of three, the last one padded; at 4 characters each that
  // is 11,184,812.
  EXPECT_EQ(big[0]["b"]["blob"].get<std::string>().size(), 11184812u);
}

// A fresh data folder and its database are their owner's alone, and so are the journals.
TEST(SqlStoreModes, AFreshDataFolderAndItsDatabaseAreTheOwnersAlone) {
  TempDir home(true);
  // Answers the permission bits without the file type. The stat check is EXPECT because ASSERT
  // needs a function returning void; after a failure the zeroed struct gives 0, which matches no
  // expected mode.
  const auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  // With this mask, plain creation would give folders 0755 and files 0644, so the modes below have
  // to be set on purpose. The mask belongs to the whole process, so it is put back at the end.
  const mode_t saved = ::umask(022);
  SqlStore store{[] { return base::app_data_dir(); }};
  store.load("sqlite:uploads.db");
  store.execute("sqlite:uploads.db", "CREATE TABLE t (v)", json::array());
  // The writes make SQLite create the -wal and -shm files, whose modes are checked next.
  store.execute("sqlite:uploads.db", "INSERT INTO t VALUES (1)", json::array());
  const auto data = base::app_data_dir();
  EXPECT_EQ(mode(data), 0700u);
  EXPECT_EQ(mode(data / "uploads.db"), 0600u);
  EXPECT_EQ(mode(data / "uploads.db-wal"), 0600u);
  EXPECT_EQ(mode(data / "uploads.db-shm"), 0600u);

  // Files and folders an older version left open to others are narrowed.
  store.close("");
  ::chmod(data.c_str(), 0755);
  for (const char* f : {"uploads.db", "uploads.db-wal"}) ::chmod((data / f).c_str(), 0644);
  // Runs before the load, so the folder is narrowed by the time the database is opened again.
  base::make_private_app_dirs();
  store.load("sqlite:uploads.db");
  EXPECT_EQ(mode(data), 0700u);
  EXPECT_EQ(mode(data / "uploads.db"), 0600u);
  EXPECT_EQ(mode(data / "uploads.db-wal"), 0600u);
  EXPECT_EQ(mode(base::app_cache_dir()), 0700u);
  ::umask(saved);
}

// The service itself: argument checks and answers, the database in the application-data folder.
TEST(SqlService, CommandsAnswerThroughTheResponderAndKeepTheFileInTheDataFolder) {
  // Here the calls pass through the service's command table instead of the store, so argument
  // parsing and the shape of each answer are tested too.
  TempDir home(true);
  const Service s = sql();
  auto loaded = testing::call_service(s, "load", {{"db", "sqlite:svc.db"}});
  ASSERT_TRUE(loaded.ok) << loaded.error();
  EXPECT_EQ(loaded.value, "sqlite:svc.db");
  EXPECT_TRUE(std::filesystem::exists(base::app_data_dir() / "svc.db"));
  // values is left out: a statement without parameters does not need it.
  auto made = testing::call_service(s, "execute", {{"db", "sqlite:svc.db"}, {"query", "CREATE TABLE k (v TEXT)"}});
  ASSERT_TRUE(made.ok) << made.error();
  auto ins = testing::call_service(s, "execute",
                                   {{"db", "sqlite:svc.db"}, {"query", "INSERT INTO k VALUES (?)"}, {"values", {"a"}}});
  // The page receives exactly this text, so names and order of the keys are part of the check. The
  // id is 1 for the first row of a new table.
  EXPECT_EQ(ins.value.dump(), R"({"rowsAffected":1,"lastInsertId":1})");
  auto sel =
      testing::call_service(s, "select", {{"db", "sqlite:svc.db"}, {"query", "SELECT v FROM k"}, {"values", {}}});
  EXPECT_EQ(sel.value.dump(), R"([{"v":"a"}])");
  EXPECT_FALSE(testing::call_service(s, "select", {{"db", "sqlite:svc.db"}}).ok);  // no query
  EXPECT_FALSE(
      testing::call_service(s, "execute", {{"db", "sqlite:svc.db"}, {"query", "SELECT 1"}, {"values", "x"}}).ok);
  // The arguments are well formed, so the call reaches the store and its own message comes back
  // unchanged.
  auto missing = testing::call_service(s, "select", {{"db", "sqlite:nope.db"}, {"query", "SELECT 1"}});
  EXPECT_EQ(missing.error(), "database sqlite:nope.db not loaded");
  EXPECT_TRUE(testing::call_service(s, "close", {{"db", "sqlite:svc.db"}}).value.get<bool>());
  // Bad arguments get the bridge's refusals, naming the service's command.
  EXPECT_EQ(testing::call_service(s, "select", {{"db", "sqlite:svc.db"}}).error(),
            "invalid args `query` for command `select`: command select missing required key query");
  EXPECT_EQ(
      testing::call_service(s, "execute", {{"db", "sqlite:svc.db"}, {"query", "SELECT 1"}, {"values", "x"}}).error(),
      "invalid args `values` for command `execute`: expected an array");
  // For a wrong type the refusal quotes the value received as well as the type expected.
  EXPECT_EQ(testing::call_service(s, "load", {{"db", 1}}).error(),
            "invalid args `db` for command `load`: invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace kestro::shell::services
