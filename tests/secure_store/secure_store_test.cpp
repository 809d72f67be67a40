// Secret commands against a real Secret Service (started by with_secret_service.sh), with a
// recording store in between that can fail or hold any single store operation.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "secure_store/fault_store.h"
#include "secure_store/secret_service_store.h"
#include "secure_store/secret_store.h"
#include "support/bridge_harness.h"

namespace kestro::testing {
namespace {

using secure_store::kChunkMarker;

const std::string kMarker(kChunkMarker);
const std::string kInvalidKey = "Identificador de segredo inválido.";
const std::string kTooBig = "Segredo muito grande.";
const std::string kInvalidManifest = "Manifesto de segredo inválido.";
// This prefix and the three below end in a colon because the text of the cause follows them; the
// messages above are complete and are compared whole.
const std::string kVault = "Não foi possível acessar o cofre do sistema: ";
const std::string kSave = "Não foi possível salvar o segredo: ";
const std::string kRead = "Não foi possível ler o segredo: ";
const std::string kRemove = "Não foi possível remover o segredo: ";

std::string repeat(const std::string& unit, size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// n characters that differ from one value to the next ("tag" picks the alphabet).
std::string text_of(size_t n, char tag) {
  std::string s;
  // The seven-letter cycle does not divide 1000, so chunks start at different letters: chunk 0 of
  // tag 'a' starts with 'a', chunk 1 with 'g' (1000 % 7 = 6) and chunk 2 with 'f'. Swapped chunks
  // therefore show up. Tags 'a' and 'A' share no letters, so a mix of old and new text shows up
  // too.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(tag + static_cast<char>(i % 7));
  return s;
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
const std::string kE = "\xC3\xA9";              // é
const std::string kEuro = "\xE2\x82\xAC";       // €, three UTF-8 bytes, one UTF-16 unit

// Builds the layers a command passes through: the command table, the SecretStore, the recording
// FaultStore and the real Secret Service. get, set and del take the whole path. The raw helpers go
// straight to the real store, so they are neither recorded nor stopped by a hook, and can prepare
// or inspect entries while a fault is set.
class SecureStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never touch the keyring of a real desktop session.
    if (!std::getenv("KESTRO_PRIVATE_SECRET_SERVICE"))
      GTEST_SKIP() << "run through tests/secure_store/with_secret_service.sh";
    real_ = std::make_shared<secure_store::SecretServiceStore>();
    faults_ = std::make_shared<FaultStore>(real_);
    store_ = std::make_shared<secure_store::SecretStore>(faults_, base::kAppIdentifier);
    table_ = ipc::CommandTable::standard();
    secure_store::bind_commands(table_, store_);
  }

  CallResult get(const std::string& key) { return call(table_, "secret_get", {{"key", key}}); }
  CallResult set(const std::string& key, const std::string& value) {
    return call(table_, "secret_set", {{"key", key}, {"value", value}});
  }
  CallResult del(const std::string& key) { return call(table_, "secret_delete", {{"key", key}}); }

  // The entry as stored, bypassing the commands.
  std::optional<std::string> raw(const std::string& name) {
    return real_->open(base::kAppIdentifier, name)->get_text();
  }
  void raw_set(const std::string& name, const std::string& text) {
    real_->open(base::kAppIdentifier, name)->set_text(text);
  }
  void raw_remove(const std::string& name) { real_->open(base::kAppIdentifier, name)->remove(); }
  std::string chunk(const std::string& key, int i) { return key + "__c" + std::to_string(i); }

  // Asserts the answer of a command that answers null.
  static void expect_null(const CallResult& r) {
    EXPECT_TRUE(r.ok) << r.error();
    EXPECT_TRUE(r.value.is_null()) << r.value.dump();
  }
  static void expect_value(const CallResult& r, const std::string& v) {
    ASSERT_TRUE(r.ok) << r.error();
    ASSERT_TRUE(r.value.is_string()) << r.value.dump();
    EXPECT_EQ(r.value.get<std::string>().size(), v.size());
    // Compared as a plain boolean so that a mismatch does not print both values, which can be 2
    // MiB long; the size check above gives the useful hint.
    EXPECT_TRUE(r.value.get<std::string>() == v);
  }

  std::shared_ptr<secure_store::SecretServiceStore> real_;
  std::shared_ptr<FaultStore> faults_;
  std::shared_ptr<secure_store::SecretStore> store_;
  ipc::CommandTable table_;
};

TEST_F(SecureStore, KeyRuleAppliesToEveryCommandBeforeTheStore) {
  struct Case {
    std::string key;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", false},
      {std::string(161, 'k'), false},
      {"com espaco", false},
      {"com/barra", false},
      {"com\\barra", false},
      {"acentua" + kE, false},
      {"tab\tkey", false},
      {"chave\n", false},
      {std::string(160, 'k'), true},
      {"Az09-.:_", true},
      {"synology.password.42", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("key of " + std::to_string(c.key.size()) + " bytes: " + c.key);
    faults_->clear_ops();
    if (!c.valid) {
      EXPECT_EQ(get(c.key).error(), kInvalidKey);
      EXPECT_EQ(set(c.key, "v").error(), kInvalidKey);
      // A value of 1500 characters would be split into chunks, so this shows that the key rule
      // also comes before any chunk is written.
      EXPECT_EQ(set(c.key, text_of(1500, 'a')).error(), kInvalidKey);
      EXPECT_EQ(del(c.key).error(), kInvalidKey);
      EXPECT_TRUE(faults_->ops().empty()) << "the store was used for an invalid key";
    } else {
      expect_null(set(c.key, "valor"));
      expect_value(get(c.key), "valor");
      expect_null(del(c.key));
      expect_null(get(c.key));
    }
  }
}

TEST_F(SecureStore, AbsentKeyReadsAsNullAndDeletesWithoutError) {
  expect_null(get("nunca.gravado"));
  expect_null(del("nunca.gravado"));
  expect_null(get("nunca.gravado"));
}

TEST_F(SecureStore, StoresValuesInTheChunkLayout) {
  struct Case {
    std::string label;
    std::string value;
    std::string main;                 // expected text of the main entry
    std::vector<std::string> chunks;  // expected chunk entries, in order
  };
  const std::string big = text_of(2500, 'a');
  // The cut counts characters, not bytes or UTF-16 units: 999 letters and the emoji make 1000
  // characters, though 1001 UTF-16 units. The emoji stays whole in chunk 0 and "bbbbb" begins
  // chunk 1.
  const std::string astral_edge = repeat("a", 999) + kEmoji + "bbbbb";
  const std::string full_entry = repeat(kEmoji, 280) + repeat("c", 720);  // 1000 chars, 2560 UTF-16 bytes
  const std::vector<Case> cases = {
      {"empty", "", "", {}},
      {"1000 ascii", repeat("x", 1000), repeat("x", 1000), {}},
      {"1001 ascii", repeat("x", 1001), kMarker + "2", {repeat("x", 1000), "x"}},
      {"1000 accented", repeat(kE, 1000), repeat(kE, 1000), {}},
      {"1001 accented", repeat(kE, 1001), kMarker + "2", {repeat(kE, 1000), kE}},
      {"2500 chars", big, kMarker + "3", {big.substr(0, 1000), big.substr(1000, 1000), big.substr(2000)}},
      {"emoji at the cut", astral_edge, kMarker + "2", {repeat("a", 999) + kEmoji, "bbbbb"}},
      {"nul and newline", std::string("a\0b\n", 4) + kE, std::string("a\0b\n", 4) + kE, {}},
      {"full entry", full_entry, full_entry, {}},
      {"json session",
       R"({"token":"t","user":{"nome":"Jo)" + kE + R"("},"tenant":7})",
       R"({"token":"t","user":{"nome":"Jo)" + kE + R"("},"tenant":7})",
       {}},
  };
  // Each case gets its own key, so chunks left by an earlier case cannot satisfy or break a later
  // one.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string key = "layout." + std::to_string(n++);
    expect_null(set(key, c.value));
    EXPECT_EQ(raw(key), c.main);
    for (size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(raw(chunk(key, int(i))), c.chunks[i]) << "chunk " << i;
    // The entry just after the last chunk must be absent. For a value stored whole this checks
    // chunk 0, which shows that nothing was split.
    EXPECT_EQ(raw(chunk(key, int(c.chunks.size()))), std::nullopt);
    expect_value(get(key), c.value);
  }
}

TEST_F(SecureStore, ShortValueStartingWithTheMarkerIsStoredWholeAndReadAsManifest) {
  // A value of at most 1000 characters goes into the main entry unchanged, and reading looks only
  // at the stored text. The marker followed by 0 therefore reads as a manifest of no chunks, which
  // joins to an empty string, and the marker followed by x is a manifest without a number.
  expect_null(set("marca.zero", kMarker + "0"));
  EXPECT_EQ(raw("marca.zero"), kMarker + "0");
  expect_value(get("marca.zero"), "");

  expect_null(set("marca.ruim", kMarker + "x"));
  EXPECT_EQ(get("marca.ruim").error(), kInvalidManifest);
}

TEST_F(SecureStore, SizeLimitIsCheckedFirstAndTouchesNothing) {
  // 699,050 three-byte characters and one two-byte character: exactly 2 MiB in 700 chunks.
  const std::string limit = repeat(kEuro, 699050) + kE;
  ASSERT_EQ(limit.size(), 2097152u);
  expect_null(set("grande", limit));
  EXPECT_EQ(raw("grande"), kMarker + "700");
  expect_value(get("grande"), limit);

  // The limit counts bytes: 699,051 euro signs are 2,097,153 bytes, one too many, although they
  // are far fewer characters than the first row has. The rows with a bad key still expect the size
  // message, which fixes the order of the two checks: size first, then key.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"grande", repeat("a", 2097153)},
      {"grande", repeat(kEuro, 699051)},  // fewer characters, more bytes
      {"chave ruim", repeat("a", 2097153)},
      {"", repeat("a", 2097153)},
  };
  for (const auto& [key, value] : refused) {
    SCOPED_TRACE("key '" + key + "', " + std::to_string(value.size()) + " bytes");
    faults_->clear_ops();
    EXPECT_EQ(set(key, value).error(), kTooBig);
    EXPECT_TRUE(faults_->ops().empty());
  }
  EXPECT_EQ(raw("grande"), kMarker + "700");
}

TEST_F(SecureStore, OverwriteRemovesStaleChunksUpToTheFirstMissingOne) {
  struct Case {
    size_t before, after;
    std::vector<int> removes;  // chunk indexes the stale walk tries, in order
  };
  // The walk starts at the new chunk count and ends at the first index that is absent. From 4500
  // to 1500 characters, the old chunks are 0 to 4 and the new ones 0 and 1, so it tries 2, 3, 4
  // and then 5, which is missing. A short new value has no chunks and starts at 0. With 4500
  // characters as the new size, only 5 is tried.
  const std::vector<Case> cases = {
      {4500, 1500, {2, 3, 4, 5}}, {4500, 10, {0, 1, 2, 3, 4, 5}}, {10, 4500, {5}}, {1500, 4500, {5}}, {4500, 4500, {5}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after) + " characters");
    const std::string key = "sobrescrita." + std::to_string(n++);
    const std::string old_value = text_of(c.before, 'a');
    const std::string new_value = text_of(c.after, 'A');
    expect_null(set(key, old_value));
    faults_->clear_ops();
    expect_null(set(key, new_value));

    std::vector<std::string> expected_removes;
    for (int i : c.removes) expected_removes.push_back(chunk(key, i));
    std::vector<std::string> chunk_removes;
    // Replacing one chunked value by another also removes the main entry, to retire the old
    // manifest. That removal is not part of the stale walk, so it is left out here.
    for (const auto& name : faults_->names_of("remove"))
      if (name != key) chunk_removes.push_back(name);
    EXPECT_EQ(chunk_removes, expected_removes);

    // Rounds up to whole chunks: 1500 gives 2 and 4500 gives 5. Up to 1000 characters the value
    // sits in the main entry and the count is 0.
    const size_t chunks = c.after > 1000 ? (c.after + 999) / 1000 : 0;
    EXPECT_EQ(raw(key), chunks ? kMarker + std::to_string(chunks) : new_value);
    // Six indexes cover the five chunks of the longest value here and the one after them.
    for (int i = 0; i < 6; ++i) {
      if (size_t(i) < chunks)
        EXPECT_EQ(raw(chunk(key, i)), new_value.substr(size_t(i) * 1000, 1000)) << "chunk " << i;
      else
        EXPECT_EQ(raw(chunk(key, i)), std::nullopt) << "chunk " << i;
    }
    expect_value(get(key), new_value);
  }
}

TEST_F(SecureStore, ReadsManifestsOfTheStoredLayout) {
  struct Case {
    std::string main;
    std::vector<int> present;  // chunks 0..n stored as "A", "B", "C", ...
    std::optional<std::string> value;
    std::string error;
  };
  // The count may have one leading plus and leading zeros; a sign without digits, a space, a
  // letter or a non-ASCII digit makes the manifest invalid. 18446744073709551615 still fits in 64
  // unsigned bits, so it is a valid count whose chunk 3 is missing, while one more overflows and
  // is invalid. A missing chunk makes the whole value read as null, and chunks beyond the count
  // are ignored. Text without the exact marker is an ordinary value.
  const std::vector<Case> cases = {
      {kMarker + "3", {0, 1, 2}, "ABC", ""},
      {kMarker + "+3", {0, 1, 2}, "ABC", ""},
      {kMarker + "2", {0, 1, 2}, "AB", ""},
      {kMarker + "0", {0, 1, 2}, "", ""},
      {kMarker + "03", {0, 1, 2}, "ABC", ""},
      {kMarker + "3", {0, 2}, std::nullopt, ""},
      {kMarker + "4", {0, 1, 2}, std::nullopt, ""},
      {kMarker + "18446744073709551615", {0, 1, 2}, std::nullopt, ""},
      {kMarker, {0}, std::nullopt, kInvalidManifest},
      {kMarker + "-1", {0}, std::nullopt, kInvalidManifest},
      {kMarker + "+", {0}, std::nullopt, kInvalidManifest},
      {kMarker + "++1", {0}, std::nullopt, kInvalidManifest},
      {kMarker + " 1", {0}, std::nullopt, kInvalidManifest},
      {kMarker + "1 ", {0}, std::nullopt, kInvalidManifest},
      {kMarker + "1a", {0}, std::nullopt, kInvalidManifest},
      {kMarker + "\xD9\xA3", {0}, std::nullopt, kInvalidManifest},  // Arabic-Indic three
      {kMarker + "18446744073709551616", {0}, std::nullopt, kInvalidManifest},
      {"\x01kestro-chunks3", {0}, "\x01kestro-chunks3", ""},
      {"kestro-chunks:3", {0}, "kestro-chunks:3", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Leaves a leading \x01 control byte out of the trace text, so that failure output stays
    // readable.
    SCOPED_TRACE("main entry '" + c.main.substr(c.main.starts_with("\x01") ? 1 : 0) + "'");
    const std::string key = "manifesto." + std::to_string(n++);
    raw_set(key, c.main);
    // Chunk i holds one letter, 'A' plus i, so the joined text shows which chunks were read and in
    // what order.
    for (int i : c.present) raw_set(chunk(key, i), std::string(1, char('A' + i)));
    const CallResult r = get(key);
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error);
    } else if (c.value) {
      expect_value(r, *c.value);
    } else {
      expect_null(r);
    }
  }
}

TEST_F(SecureStore, DeleteRemovesMainAndChunksUpToTheFirstGap) {
  expect_null(set("apagar.todo", text_of(4500, 'a')));
  expect_null(del("apagar.todo"));
  EXPECT_EQ(raw("apagar.todo"), std::nullopt);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(raw(chunk("apagar.todo", i)), std::nullopt) << i;
  expect_null(get("apagar.todo"));

  expect_null(set("apagar.lacuna", text_of(2500, 'a')));
  // With chunk 1 gone, the delete walk removes chunk 0, finds no chunk 1 and stops. Chunk 2 stays
  // behind, as the last check expects, but the main entry that counted it is gone.
  raw_remove(chunk("apagar.lacuna", 1));
  expect_null(del("apagar.lacuna"));
  EXPECT_EQ(raw("apagar.lacuna"), std::nullopt);
  EXPECT_EQ(raw(chunk("apagar.lacuna", 0)), std::nullopt);
  EXPECT_TRUE(raw(chunk("apagar.lacuna", 2)).has_value());
}

TEST_F(SecureStore, TextOverTheEntryLimitIsRefusedAndKeepsTheOldValue) {
  struct Case {
    std::string label;
    std::string value;
  };
  // The store refuses an entry above 2560 UTF-16 bytes, whatever its number of characters. 700
  // emoji are few enough to stay unsplit but take 2800 bytes. A chunk of 281 emoji and 719 letters
  // takes 1124 + 1438 = 2562 bytes, one letter more than fits. In the last row chunk 0 is
  // acceptable and the refusal comes at chunk 1, yet the old value must still be readable.
  const std::vector<Case> cases = {
      {"short value of 2800 UTF-16 bytes", repeat(kEmoji, 700)},
      {"first chunk with 281 emoji", repeat(kEmoji, 281) + repeat("a", 900)},
      {"second chunk with 281 emoji", repeat("a", 1000) + repeat(kEmoji, 281) + repeat("a", 719)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_null(set("limite.entrada", "antigo"));
    const CallResult r = set("limite.entrada", c.value);
    EXPECT_TRUE(r.error().starts_with(kSave)) << r.error();
    // The error has to carry the cause after the prefix, not the prefix alone.
    EXPECT_GT(r.error().size(), kSave.size());
    expect_value(get("limite.entrada"), "antigo");
  }
}

TEST_F(SecureStore, KeyTooLongForItsChunkNamesWritesNothing) {
  struct Case {
    std::string key;
    size_t chars;
    bool accepted;
  };
  // Names of all the chunks a value needs must fit in 160 bytes before anything is written. 10001
  // characters need chunks 0 to 10, and "__c10" adds five bytes: a 156-byte key reaches 161 and is
  // refused, a 155-byte key reaches 160 and passes. The rows use different letters so that keys of
  // equal length stay separate entries.
  const std::vector<Case> cases = {
      {std::string(157, 'k'), 1001, false},   // "__c0" makes 161 bytes
      {std::string(156, 'k'), 1001, true},    // "__c0" makes 160 bytes
      {std::string(156, 'j'), 10001, false},  // chunk 10 needs 161 bytes
      {std::string(156, 'i'), 10000, true},   // chunks 0 to 9 fit
      {std::string(155, 'h'), 10001, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.key.size()) + "-byte key, " + std::to_string(c.chars) + " characters");
    expect_null(set(c.key, "antigo"));
    // Cleared after the old value is stored, so the log holds only what the tested call does.
    faults_->clear_ops();
    const std::string value = text_of(c.chars, 'a');
    const CallResult r = set(c.key, value);
    if (c.accepted) {
      expect_null(r);
      expect_value(get(c.key), value);
    } else {
      EXPECT_EQ(r.error(), kInvalidKey);
      EXPECT_TRUE(faults_->names_of("set").empty()) << "something was written";
      EXPECT_TRUE(faults_->names_of("remove").empty()) << "something was removed";
      expect_value(get(c.key), "antigo");
    }
  }
  // An empty key would give valid chunk names; it is refused all the same.
  faults_->clear_ops();
  EXPECT_EQ(set("", text_of(1001, 'a')).error(), kInvalidKey);
  EXPECT_TRUE(faults_->ops().empty());
  EXPECT_EQ(raw("__c0"), std::nullopt);
}

TEST_F(SecureStore, FailedSetLeavesTheOldValueOrNoneNeverAMix) {
  const std::string old_long = text_of(3000, 'a');
  const std::string old_longer = text_of(5000, 'a');
  const std::string new_long = text_of(3000, 'A');
  const std::string new_short = "novo";
  struct Case {
    std::string label;
    std::optional<std::string> old_value;
    std::string new_value;
    std::string op, entry;             // the failing operation; entry "" is the main entry, else a chunk suffix
    std::optional<std::string> after;  // value read back after the failure
  };
  // The expected results follow from the order of a set. Over a chunked value it reads the old
  // manifest, removes it, writes the chunks and writes the new manifest last. A failure up to the
  // removal keeps the old value; a later one leaves no manifest, so the key reads as null instead
  // of mixing old and new chunks. Over a short value the main entry stays until the manifest
  // replaces it, so "antigo" survives. A short new value is a single write of the main entry.
  const std::vector<Case> cases = {
      {"none, write chunk 1", std::nullopt, new_long, "set", "__c1", std::nullopt},
      {"short, write chunk 1", "antigo", new_long, "set", "__c1", "antigo"},
      {"short, write manifest", "antigo", new_long, "set", "", "antigo"},
      {"chunked, write chunk 0", old_long, new_long, "set", "__c0", std::nullopt},
      {"chunked, write chunk 1", old_long, new_long, "set", "__c1", std::nullopt},
      {"chunked, write chunk 2", old_long, new_long, "set", "__c2", std::nullopt},
      {"longer chunked, write chunk 2", old_longer, new_long, "set", "__c2", std::nullopt},
      {"chunked, write manifest", old_long, new_long, "set", "", std::nullopt},
      {"chunked, read old manifest", old_long, new_long, "get", "", old_long},
      {"chunked, retire old manifest", old_long, new_long, "remove", "", old_long},
      {"chunked, open chunk 1", old_long, new_long, "open", "__c1", std::nullopt},
      {"chunked, short value", old_long, new_short, "set", "", old_long},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string key = "falha." + std::to_string(n++);
    faults_->set_hook(nullptr);
    if (c.old_value) expect_null(set(key, *c.old_value));
    faults_->fail_on(c.op, key + c.entry);
    const CallResult r = set(key, c.new_value);
    // The injected fault hits its entry every time, so it must be lifted before the value is read
    // back; the row that fails reading the main entry would otherwise fail here too.
    faults_->set_hook(nullptr);
    // Any failed open answers the vault message. Other failures inside a set answer the save
    // message, even when the operation that failed was a read or a removal.
    const std::string prefix = c.op == "open" ? kVault : kSave;
    EXPECT_EQ(r.error(), prefix + "falha injetada");

    const CallResult after = get(key);
    if (c.after)
      expect_value(after, *c.after);
    else
      expect_null(after);

    // The store recovers on the next set.
    expect_null(set(key, c.new_value));
    expect_value(get(key), c.new_value);
  }
}

TEST_F(SecureStore, StaleChunkFailuresAreDropped) {
  expect_null(set("resto", text_of(5000, 'a')));
  // The old value has chunks 0 to 4 and the new one uses 0 and 1. The walk removes chunk 2, fails
  // at 3 and ends there, so 3 and 4 stay. The set still succeeds, because the new manifest counts
  // two chunks and a read does not go past them.
  faults_->fail_on("remove", "resto__c3");
  const std::string v = text_of(2000, 'B');
  expect_null(set("resto", v));
  faults_->set_hook(nullptr);
  expect_value(get("resto"), v);
  EXPECT_EQ(raw("resto__c2"), std::nullopt);
  EXPECT_TRUE(raw("resto__c3").has_value());  // the walk stopped at the failure
}

TEST_F(SecureStore, StoreFailuresAnswerTheirMessages) {
  struct Case {
    std::string label;
    std::string setup;  // value stored first under the key ("" none)
    std::string command;
    std::string op, entry;
    std::string message;
  };
  const std::string long_value = text_of(2500, 'a');
  const std::vector<Case> cases = {
      {"get, open main", "x", "secret_get", "open", "", kVault + "falha injetada"},
      {"get, read main", "x", "secret_get", "get", "", kRead + "falha injetada"},
      {"get, read chunk 1", long_value, "secret_get", "get", "__c1", kRead + "falha injetada"},
      {"get, open chunk 2", long_value, "secret_get", "open", "__c2", kVault + "falha injetada"},
      {"set, open main", "x", "secret_set", "open", "", kVault + "falha injetada"},
      {"set, write main", long_value, "secret_set", "set", "", kSave + "falha injetada"},
      {"delete, open main", "x", "secret_delete", "open", "", kVault + "falha injetada"},
      {"delete, remove main", long_value, "secret_delete", "remove", "", kRemove + "falha injetada"},
  };
  // The row's position gives its key, and the checks after the loop name mensagem.5 to mensagem.7.
  // A row added or moved above those shifts the numbers, and the checks must follow.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string key = "mensagem." + std::to_string(n++);
    faults_->set_hook(nullptr);
    expect_null(set(key, c.setup));
    faults_->fail_on(c.op, key + c.entry);
    json args = {{"key", key}};
    // A short value is written straight to the main entry, so the fault on that write strikes
    // before any old chunk is touched.
    if (c.command == "secret_set") args["value"] = "curto";
    EXPECT_EQ(call(table_, c.command, args).error(), c.message);
    faults_->set_hook(nullptr);
  }

  // A short value that fails to save leaves the main entry and the old chunks as they were.
  expect_value(get("mensagem.5"), long_value);
  // A failed main delete still removes the chunks; the manifest then reads as absent.
  EXPECT_EQ(raw("mensagem.7"), kMarker + "3");
  EXPECT_EQ(raw("mensagem.7__c0"), std::nullopt);
  // The manifest still says three chunks, but chunk 0 is gone, so the value counts as absent and
  // not as an error.
  expect_null(get("mensagem.7"));
  // Opening the main entry failed: nothing was deleted.
  expect_value(get("mensagem.6"), "x");
}

TEST_F(SecureStore, WorkThatDoesNotFinishAnswersTheJoinMessage) {
  expect_null(set("quebra", text_of(1500, 'a')));
  // A logic_error is not a StoreError, so it does not become a read, save or remove message; it
  // ends the work and comes back behind the join message. Opens are let through so that the
  // failure happens once the call is already using an entry.
  faults_->set_hook([](const StoreOp& op) {
    if (op.kind != "open") throw std::logic_error("estado impossivel");
  });
  for (const std::string command : {"secret_get", "secret_set", "secret_delete"}) {
    SCOPED_TRACE(command);
    json args = {{"key", "quebra"}};
    if (command == "secret_set") args["value"] = "v";
    const std::string error = call(table_, command, args).error();
    EXPECT_TRUE(error.starts_with("Falha ao acessar o cofre: ")) << error;
    EXPECT_NE(error.find("estado impossivel"), std::string::npos) << error;
  }
  faults_->set_hook(nullptr);
  // The key's lock was released by the failed calls.
  expect_null(set("quebra", "ok"));
  expect_value(get("quebra"), "ok");
}

// Holds the first write of a chunk of `key` until released.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool reached = false, open = false;
  void hold() {
    std::unique_lock lock(mu);
    reached = true;
    cv.notify_all();
    // Waits with no time limit, so release() has to run before the test leaves the case: the
    // future from std::async waits for its thread when it is destroyed. Once open is set it stays
    // set, so a release that comes first is not lost.
    cv.wait(lock, [&] { return open; });
  }
  void wait_reached() {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return reached; }));
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST_F(SecureStore, CallsForOneKeyRunOneAtATime) {
  struct Case {
    std::string label;
    std::string command;  // the second call, made while the first set is held
    std::string key;
    bool waits;                        // the second call waits for the first to finish
    std::optional<std::string> final;  // value under "serie" at the end (none: deleted)
  };
  const std::string first = text_of(3000, 'a');
  const std::string second = text_of(2000, 'A');
  // The first three rows use the key of the held set and must wait for it, then act on its
  // finished result. The last row uses another key and must finish while the first set is still
  // held, so "serie" ends with the first value.
  const std::vector<Case> cases = {
      {"set after set", "secret_set", "serie", true, second},
      {"delete after set", "secret_delete", "serie", true, std::nullopt},
      {"get after set", "secret_get", "serie", true, first},
      {"other key", "secret_set", "outra", false, first},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    faults_->set_hook(nullptr);
    expect_null(set("serie", text_of(4000, 'k')));
    expect_null(del("outra"));
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> held{false};
    faults_->set_hook([gate, &held](const StoreOp& op) {
      // Stops the first set halfway, with chunk 0 written and chunk 1 not. A second set of 2000
      // characters writes serie__c1 as well, and the flag lets that write pass.
      if (op.kind == "set" && op.name == "serie__c1" && !held.exchange(true)) gate->hold();
    });
    auto a = std::async(std::launch::async, [&] { return set("serie", first); });
    gate->wait_reached();
    // Taken while the first set is stopped. If the count is the same after the second call has
    // waited 300 ms, that call is blocked before its first store operation, even before an open.
    const size_t ops_while_held = faults_->ops().size();

    json args = {{"key", c.key}};
    if (c.command == "secret_set") args["value"] = second;
    auto b = std::async(std::launch::async, [&] { return call(table_, c.command, args); });
    if (c.waits) {
      EXPECT_EQ(b.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
      EXPECT_EQ(faults_->ops().size(), ops_while_held) << "the second call reached the store";
    } else {
      EXPECT_EQ(b.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "a call on another key waited";
    }
    gate->release();
    expect_null(a.get());
    const CallResult rb = b.get();
    EXPECT_TRUE(rb.ok) << rb.error();
    // The read has to see the complete new value, not the retired manifest or a half-written set
    // of chunks.
    if (c.command == "secret_get") expect_value(rb, first);
    // The hook refers to the local flag, so it is removed before the flag goes out of scope, after
    // both calls have ended.
    faults_->set_hook(nullptr);

    const CallResult now = get("serie");
    if (c.final)
      expect_value(now, *c.final);
    else
      expect_null(now);
  }
}

// The application's own binding: entries live in the Secret Service under the application
// identifier, one item per entry, found by the target name "<entry>.<identifier>".
TEST_F(SecureStore, RegisteredCommandsKeepEntriesInTheSecretService) {
  const ipc::CommandTable table = table_with(secure_store::register_commands);
  const std::string value = text_of(1500, 'a');
  expect_null(call(table, "secret_set", {{"key", "session.current"}, {"value", value}}));

  // Matches items by their attributes and not by schema name, so the lookup does not depend on the
  // name under which the store saved them.
  static const SecretSchema by_target = {"any",
                                         SECRET_SCHEMA_DONT_MATCH_NAME,
                                         {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                         0,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};
  // Asks libsecret directly, without the store's own code. A null result without an error means
  // that no item matches; an error is reported as a test failure, so a broken connection cannot
  // pass for an absent entry.
  auto lookup = [](const std::string& target) -> std::optional<std::string> {
    GError* err = nullptr;
    gchar* found = secret_password_lookup_sync(&by_target, nullptr, &err, "target", target.c_str(), "service",
                                               base::kAppIdentifier, nullptr);
    if (err) {
      ADD_FAILURE() << err->message;
      g_error_free(err);
    }
    if (!found) return std::nullopt;
    std::string s(found);
    secret_password_free(found);
    return s;
  };
  // 1500 characters make a manifest of 2 and two chunk items, of 1000 and 500 characters, each
  // found under its own target.
  EXPECT_EQ(lookup("session.current.app.kestrolumivarda.uploader"), kMarker + "2");
  EXPECT_EQ(lookup("session.current__c0.app.kestrolumivarda.uploader"), value.substr(0, 1000));
  EXPECT_EQ(lookup("session.current__c1.app.kestrolumivarda.uploader"), value.substr(1000));

  expect_value(call(table, "secret_get", {{"key", "session.current"}}), value);
  expect_null(call(table, "secret_delete", {{"key", "session.current"}}));
  EXPECT_EQ(lookup("session.current.app.kestrolumivarda.uploader"), std::nullopt);
  EXPECT_EQ(lookup("session.current__c0.app.kestrolumivarda.uploader"), std::nullopt);
  expect_null(call(table, "secret_get", {{"key", "session.current"}}));
}

}  // namespace
}  // namespace kestro::testing
