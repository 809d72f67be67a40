#include "shell/services/sql_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "base/paths.h"
#include "base/regular_file.h"
#include "base/text_utils.h"
#include "runtime/runtime.h"

namespace kestro::shell::services {
namespace fs = std::filesystem;

class SqlDatabase : public std::enable_shared_from_this<SqlDatabase> {
 public:
  explicit SqlDatabase(const fs::path& file) : file_(file) {
    keep_private(file);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) {
      const std::string why = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
      throw std::runtime_error("error returned from database: " + why);
    }
    // Statements reach this file only: no other database is attached (VACUUM INTO attaches
    // its target too) and no extension is loaded.
    sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // No statement may corrupt the file (writes to the schema table, raw page edits) or hand
    // the tokenizer function a pointer.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // With the write-ahead log, NORMAL syncs at checkpoints, not at every commit: a commit survives
    // the application's crash (not a power cut), and the pages' many small writes stop waiting
    // for the disk one by one.
    sqlite3_exec(raw, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(raw, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    // Checkpoints run beside the statements, not inside the commit that fills the log: a
    // checkpoint syncs the files, which can take a few hundred milliseconds while the disk is
    // busy, and every statement queued behind that commit would wait for it.
    sqlite3_wal_hook(raw, &SqlDatabase::on_commit, this);
    // From here on the page's statements: the authorizer holds for them alone.
    sqlite3_set_authorizer(raw, &SqlDatabase::authorize, nullptr);
  }
  sqlite3* handle() const { return db_.get(); }
  std::mutex mu;

 private:
  // Pages in the log that start a checkpoint (SQLite's own threshold).
  static constexpr int kCheckpointPages = 1000;

  static int on_commit(void* self, sqlite3*, const char*, int pages) {
    auto* db = static_cast<SqlDatabase*>(self);
    if (pages < kCheckpointPages || db->checkpointing_.exchange(true)) return SQLITE_OK;
    std::shared_ptr<SqlDatabase> keep = db->weak_from_this().lock();
    if (!keep) {
      db->checkpointing_ = false;
      return SQLITE_OK;
    }
    runtime::Runtime::get().spawn_blocking([keep] {
      keep->checkpoint();
      keep->checkpointing_ = false;
    });
    return SQLITE_OK;
  }

  // Copies the log into the database through a connection of its own; a passive checkpoint
  // never waits for the statements of the other connection. One runs at a time (checkpointing_).
  void checkpoint() {
    if (!checkpointer_) {
      sqlite3* raw = nullptr;
      if (sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(raw);
        return;  // the next commit asks again
      }
      sqlite3_busy_timeout(raw, 5000);
      // a connection learns the log is in use only once it reads the file
      sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      checkpointer_.reset(raw);
    }
    sqlite3_wal_checkpoint_v2(checkpointer_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }

  // What the page's statements may do beyond reading and writing this database's tables: no
  // other database attached, no tokenizer pointers, and of the pragmas only those the page asks
  // for (the journal mode, which stays write-ahead logging) and reading the sync setting.
  static int authorize(void*, int action, const char* arg1, const char* arg2, const char*, const char*) {
    const auto is = [](const char* a, const char* b) { return a && sqlite3_stricmp(a, b) == 0; };
    switch (action) {
      case SQLITE_ATTACH:
      case SQLITE_DETACH:
        return SQLITE_DENY;
      case SQLITE_FUNCTION:
        return is(arg2, "fts3_tokenizer") ? SQLITE_DENY : SQLITE_OK;
      case SQLITE_PRAGMA:
        if (is(arg1, "journal_mode") && (!arg2 || is(arg2, "wal"))) return SQLITE_OK;
        if (is(arg1, "synchronous") && !arg2) return SQLITE_OK;
        return SQLITE_DENY;
      default:
        return SQLITE_OK;
    }
  }
  // The database and its journals are created for their owner alone; files an older version
  // left readable by others are narrowed.
  static void keep_private(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      const std::string f = file.string() + suffix;
      struct stat st {};
      if (::lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ::chmod(f.c_str(), 0600);
    }
  }
  struct Closer {
    void operator()(sqlite3* d) const { sqlite3_close_v2(d); }
  };
  fs::path file_;
  std::unique_ptr<sqlite3, Closer> db_;
  std::atomic<bool> checkpointing_{false};
  std::unique_ptr<sqlite3, Closer> checkpointer_;  // closed before db_
};

namespace {

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

[[noreturn]] void fail(sqlite3* db) {
  throw std::runtime_error("error returned from database: (code: " + std::to_string(sqlite3_extended_errcode(db)) +
                           ") " + sqlite3_errmsg(db));
}

// Binds the values of the call to the statement's parameters, by position.
void bind_values(sqlite3* db, sqlite3_stmt* st, const json& values) {
  const int wanted = sqlite3_bind_parameter_count(st);
  const int given = values.is_array() ? static_cast<int>(values.size()) : 0;
  if (wanted > given)
    throw std::runtime_error("the statement has " + std::to_string(wanted) + " parameters but " +
                             std::to_string(given) + " values were given");
  for (int i = 0; i < wanted; ++i) {
    const json& v = values[static_cast<size_t>(i)];
    int rc = SQLITE_OK;
    const int at = i + 1;
    if (v.is_null()) {
      rc = sqlite3_bind_null(st, at);
    } else if (v.is_boolean()) {
      rc = sqlite3_bind_int64(st, at, v.get<bool>() ? 1 : 0);
    } else if (v.is_number_integer() || v.is_number_unsigned()) {
      rc = sqlite3_bind_int64(st, at, v.get<int64_t>());
    } else if (v.is_number_float()) {
      const double d = v.get<double>();
      // Whole numbers from the page (JavaScript has only doubles) are stored as integers.
      if (d == static_cast<double>(static_cast<int64_t>(d)) && d > -9.2e18 && d < 9.2e18)
        rc = sqlite3_bind_int64(st, at, static_cast<int64_t>(d));
      else
        rc = sqlite3_bind_double(st, at, d);
    } else if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(st, at, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      const std::string s = v.dump();
      rc = sqlite3_bind_text64(st, at, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) fail(db);
  }
}

json column_value(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return json(static_cast<int64_t>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
      return json(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return json(std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, i))));
    }
    case SQLITE_BLOB: {
      // {"blob": Base64}: a third more than the bytes, where an array of numbers took sixty
      // times as much. No other value of a row is an object.
      const void* p = sqlite3_column_blob(st, i);
      return json{{"blob", base::base64_encode(p, static_cast<size_t>(sqlite3_column_bytes(st, i)))}};
    }
    default:
      return json(nullptr);
  }
}

// Stops the statements of one call once they have run past the limit: SQLite's progress handler
// interrupts them, and the call fails with a text that says why.
class Deadline {
 public:
  Deadline(sqlite3* db, std::chrono::milliseconds limit)
      : db_(db), limit_(limit), end_(std::chrono::steady_clock::now() + limit) {
    sqlite3_progress_handler(db_, 1000, &Deadline::check, this);
  }
  ~Deadline() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  [[noreturn]] void fail() const {
    if (passed_) {
      const auto ms = limit_.count();
      const std::string span = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
      throw std::runtime_error("the statement ran longer than " + span + " and was stopped");
    }
    services::fail(db_);
  }

 private:
  static int check(void* self) {
    auto* d = static_cast<Deadline*>(self);
    if (std::chrono::steady_clock::now() < d->end_) return 0;
    d->passed_ = true;
    return 1;
  }
  sqlite3* db_;
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point end_;
  bool passed_ = false;
};

void refuse_nul(const std::string& query) {
  // SQLite would stop reading at the NUL; what follows it would go unseen.
  if (query.find('\0') != std::string::npos) throw std::runtime_error("the SQL text holds a NUL character");
}

// Bytes a value takes in the answer, near enough to bound it.
size_t answer_bytes(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_TEXT:
      return static_cast<size_t>(sqlite3_column_bytes(st, i)) + 16;
    case SQLITE_BLOB:
      return static_cast<size_t>(sqlite3_column_bytes(st, i)) / 3 * 4 + 32;
    default:
      return 16;
  }
}

// Prepares the next statement of text at offset; nullptr when only blanks or comments remain.
Stmt prepare_next(sqlite3* db, const std::string& text, size_t& offset) {
  while (offset < text.size()) {
    sqlite3_stmt* raw = nullptr;
    const char* start = text.data() + offset;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, start, static_cast<int>(text.size() - offset), &raw, &tail) != SQLITE_OK) fail(db);
    if (raw) {
      offset += static_cast<size_t>(tail - start);
      return Stmt(raw);
    }
    if (tail <= start) break;  // nothing more the parser takes
    offset += static_cast<size_t>(tail - start);
  }
  return nullptr;
}

}  // namespace

struct SqlStore::Queue {
  std::deque<std::function<void()>> jobs;
  bool running = false;
};

SqlStore::SqlStore(std::function<fs::path()> root, Limits limits) : root_(std::move(root)), limits_(limits) {}
SqlStore::~SqlStore() = default;

fs::path SqlStore::path_of(const std::string& db) const {
  constexpr std::string_view kPrefix = "sqlite:";
  // (a NUL shows as "\0" in the refusal: the text would end there)
  if (db.rfind(kPrefix, 0) != 0 || db.find('\0') != std::string::npos)
    throw std::runtime_error("invalid connection url: " + base::printable_path(db));
  const fs::path rel = fs::path(db.substr(kPrefix.size())).lexically_normal();
  bool escapes = rel.empty() || rel.is_absolute() || rel.filename().empty();
  for (const auto& part : rel)
    if (part == "..") escapes = true;
  if (escapes) throw std::runtime_error("invalid connection url: " + db);
  return root_() / rel;
}

std::shared_ptr<SqlDatabase> SqlStore::find(const std::string& db) {
  const std::string key = path_of(db).string();
  std::lock_guard lock(mu_);
  auto it = open_.find(key);
  if (it == open_.end()) throw std::runtime_error("database " + db + " not loaded");
  return it->second;
}

std::string SqlStore::load(const std::string& db) {
  const fs::path file = path_of(db);
  std::lock_guard lock(mu_);
  if (open_.count(file.string())) return db;
  try {
    base::make_private_dir(file.parent_path());
  } catch (const std::system_error& e) {
    throw std::runtime_error("unable to create the database folder: " + e.code().message());
  }
  open_[file.string()] = std::make_shared<SqlDatabase>(file);
  return db;
}

json SqlStore::execute(const std::string& db, const std::string& query, const json& values) {
  refuse_nul(query);
  auto d = find(db);
  std::lock_guard lock(d->mu);
  sqlite3* h = d->handle();
  const Deadline deadline(h, limits_.statement_time);
  const int64_t before = sqlite3_total_changes64(h);
  size_t offset = 0;
  while (Stmt st = prepare_next(h, query, offset)) {
    bind_values(h, st.get(), values);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) deadline.fail();
  }
  return json{{"rowsAffected", sqlite3_total_changes64(h) - before},
              {"lastInsertId", static_cast<int64_t>(sqlite3_last_insert_rowid(h))}};
}

json SqlStore::select(const std::string& db, const std::string& query, const json& values) {
  refuse_nul(query);
  auto d = find(db);
  std::lock_guard lock(d->mu);
  sqlite3* h = d->handle();
  const Deadline deadline(h, limits_.statement_time);
  size_t offset = 0;
  Stmt st = prepare_next(h, query, offset);
  json rows = json::array();
  if (!st) return rows;
  bind_values(h, st.get(), values);
  const int n = sqlite3_column_count(st.get());
  size_t row_bytes = 32;  // a row's own cost: its braces and column names
  for (int i = 0; i < n; ++i) row_bytes += std::strlen(sqlite3_column_name(st.get(), i)) + 32;
  size_t total = 0;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    total += row_bytes;
    for (int i = 0; i < n; ++i) total += answer_bytes(st.get(), i);
    if (total > limits_.result_bytes)
      throw std::runtime_error("the result is larger than " + std::to_string(limits_.result_bytes >> 20) +
                               " MiB; ask for fewer rows or columns");
    json row = json::object();
    for (int i = 0; i < n; ++i) row[sqlite3_column_name(st.get(), i)] = column_value(st.get(), i);
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) deadline.fail();
  return rows;
}

bool SqlStore::close(const std::string& db) {
  std::lock_guard lock(mu_);
  if (db.empty()) {
    const bool any = !open_.empty();
    open_.clear();
    return any;
  }
  return open_.erase(path_of(db).string()) > 0;
}

void SqlStore::enqueue(const std::string& db, std::function<json()> fn, std::function<void(bool, json)> done) {
  std::string key;
  try {
    key = path_of(db).string();
  } catch (const std::exception& e) {
    done(false, json(e.what()));
    return;
  }
  std::shared_ptr<Queue> q;
  bool start = false;
  {
    std::lock_guard lock(mu_);
    auto& slot = queues_[key];
    if (!slot) slot = std::make_shared<Queue>();
    q = slot;
    q->jobs.push_back([fn = std::move(fn), done = std::move(done)] {
      try {
        json v = fn();
        done(true, std::move(v));
      } catch (const std::exception& e) {
        done(false, json(e.what()));
      }
    });
    if (!q->running) start = q->running = true;
  }
  if (!start) return;
  runtime::Runtime::get().spawn_blocking([this, q] {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mu_);
        if (q->jobs.empty()) {
          q->running = false;
          return;
        }
        job = std::move(q->jobs.front());
        q->jobs.pop_front();
      }
      job();
    }
  });
}

}  // namespace kestro::shell::services
