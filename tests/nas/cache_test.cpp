// Cache of NAS originals: download once, cache hits, envelopes in place of files, names,
// clearing, and the transfer time limit.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/asset_scope.h"
#include "base/text_utils.h"
#include "nas/nas_fixture.h"

namespace kestro::testing {
namespace {
namespace fs = std::filesystem;

// Account that SetUp and rescript sign in with. It is the first of the two accounts in
// base_scenario, so sid_ belongs to it whatever account a fetch names.
const json kAccount = {{"account", "fotografo"}, {"password", "segredo"}};

// Reads in binary mode so the bytes compare exactly. A file that cannot be opened reads as an
// empty string, so a comparison with expected content fails instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists regular files at any depth, relative to dir and sorted, so lists compare without regard to
// directory order. Subfolders are not listed, and with the error_code overload a missing dir
// yields an empty list. Tests rely on this to say that nothing was written, even when the folder
// was never created.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Fixture whose tests start signed in, with three small files on the fake NAS and an empty private
// home. The cache lives under that home, so no copy survives from one test to the next.
class NasCache : public NasTest {
 protected:
  // The order matters: the base SetUp starts the fake, the scenario gives it the accounts, and
  // only then can the login succeed.
  void SetUp() override {
    NasTest::SetUp();
    nas().scenario(base_scenario());
    sid_ = login("fotografo", "segredo", nas().conn());
  }

  // extra is merged at the top level only. A "files" member there replaces the three default files
  // as a whole, while "accounts" stays unless it is named too, which keeps the login in rescript
  // working.
  json base_scenario(const json& extra = json::object()) {
    return merged({{"accounts", {kAccount, {{"account", "assistente"}, {"password", "outra"}}}},
                   {"files",
                    {{{"path", "/fotos/IMG_0001.CR2"}, {"content", "bytes do RAW"}},
                     {{"path", "/fotos/vazia/"}, {"content", "pasta"}},
                     {{"path", "C:\\fotos\\IMG_0002.jpg"}, {"content", "jpeg"}}}}},
                  extra);
  }
  // Replaces the scenario and signs in again (the sessions go with it).
  void rescript(const json& extra) {
    nas().scenario(base_scenario(extra));
    sid_ = login("fotografo", "segredo", nas().conn());
    // Drops the login from the log, so a test that calls rescript sees just the requests it makes
    // afterwards.
    nas().reset_log();
  }

  // A null conn stands for the fake's plain HTTP address, worked out at call time because a
  // default argument cannot call a member function. The session sent is sid_ for any account, so
  // account here varies the cache location and not who is signed in.
  CallResult fetch(const std::string& path, const std::string& account = "fotografo", json conn = nullptr) {
    if (conn.is_null()) conn = nas().conn();
    return run("syno_fetch_original", merged(conn, {{"account", account}, {"sid", sid_}, {"path", path}}));
  }
  size_t downloads() { return nas().requests("SYNO.FileStation.Download").size(); }
  fs::path cache_root() const { return fs::path(home() / "cache/app.kestrolumivarda.uploader/kestro-esteira-syno"); }

  std::string sid_;
};

TEST_F(NasCache, DownloadsOnceThenAnswersFromTheCache) {
  nas().reset_log();
  auto first = fetch("/fotos/IMG_0001.CR2");
  ASSERT_TRUE(first.ok) << first.value.dump();
  // Two hashes build the path. The folder comes from host and account, the file prefix from host,
  // account and full NAS path, joined by newlines. The port takes no part, so the fake's changing
  // port does not affect the expected name.
  const fs::path dir = cache_root() / base::djb2_hex("127.0.0.1\nfotografo");
  const fs::path expected = dir / (base::djb2_hex("127.0.0.1\nfotografo\n/fotos/IMG_0001.CR2") + "_IMG_0001.CR2");
  EXPECT_EQ(first.value, json(expected.string()));
  EXPECT_EQ(read_file(expected), "bytes do RAW");
  EXPECT_TRUE(shell::AssetScope::global().is_allowed(fs::canonical(expected)));
  EXPECT_FALSE(shell::AssetScope::global().is_allowed(fs::canonical(dir) / "outro.jpg")) << "the file alone";

  const json reqs = nas().requests("SYNO.FileStation.Download");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], "GET");
  // The whole query string is compared, which fixes the parameter order and the escaping of each
  // slash as %2F.
  EXPECT_EQ(reqs[0]["rawQuery"],
            "api=SYNO.FileStation.Download&version=2&method=download&path=%2Ffotos%2FIMG_0001.CR2"
            "&mode=download&_sid=" +
                sid_);

  // A hit sends nothing, even when the session is gone or the NAS is unreachable.
  nas().expire_sessions();
  // sid_ now names a dead session, so a second request to the NAS would be refused. Success
  // together with an unchanged download count shows the answer came from disk.
  auto second = fetch("/fotos/IMG_0001.CR2");
  ASSERT_TRUE(second.ok) << second.value.dump();
  EXPECT_EQ(second.value, first.value);
  EXPECT_EQ(downloads(), 1u);

  // The cached copy is trusted as it is; the folders are the user's alone; no temporary is left.
  for (const fs::path& d : {cache_root(), dir}) {
    // Both levels are checked, since the root and the account folder are each created by the
    // fetch. The mask drops the file type bits and leaves the permissions.
    struct stat st {};
    ASSERT_EQ(stat(d.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
  }
  EXPECT_EQ(files_in(dir).size(), 1u);
}

TEST_F(NasCache, CacheHitNeedsNoValidHost) {
  // The space makes this host invalid, yet the hash accepts any text, so a cached copy can be
  // planted under it with the same naming the command uses.
  const std::string host = "nas inválido";
  const fs::path dir = cache_root() / base::djb2_hex(host + "\nfotografo");
  fs::create_directories(dir);
  const fs::path cached = dir / nas::cached_file_name(host, "fotografo", "/fotos/a.jpg");
  // The temporary stream closes at the end of the statement, so the byte is on disk before the
  // fetch looks. It needs at least one byte, because an empty file does not count as a hit.
  std::ofstream(cached) << "x";
  json conn = nas().conn();
  conn["host"] = host;
  auto r = fetch("/fotos/a.jpg", "fotografo", conn);
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value, json(cached.string()));
  // Without the cached copy the host rule applies.
  auto refused = fetch("/fotos/b.jpg", "fotografo", conn);
  EXPECT_EQ(refused.error(), "Host do Synology inválido.");
  EXPECT_TRUE(nas().requests("SYNO.FileStation.Download").empty());
}

TEST_F(NasCache, ZeroByteCachedFileIsDownloadedAgain) {
  const fs::path dir = cache_root() / base::djb2_hex("127.0.0.1\nfotografo");
  fs::create_directories(dir);
  const fs::path cached = dir / nas::cached_file_name("127.0.0.1", "fotografo", "/fotos/IMG_0001.CR2");
  // Opening and closing the stream leaves an empty file at the exact cache path. The fetch must
  // treat it as a miss and replace it with the real content.
  std::ofstream(cached).close();
  nas().reset_log();
  auto r = fetch("/fotos/IMG_0001.CR2");
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(downloads(), 1u);
  EXPECT_EQ(read_file(cached), "bytes do RAW");
}

// Both slash and backslash separate components, and the last of either kind wins: "/a\\b/c\\d.jpg"
// gives "d.jpg". A path without separators is its own name, and one that ends in a separator has
// an empty name.
TEST_F(NasCache, NamesFollowTheLastComponentOfTheNasPath) {
  EXPECT_EQ(nas::last_path_component("/fotos/2024/IMG_0001.CR2"), "IMG_0001.CR2");
  EXPECT_EQ(nas::last_path_component("/fotos/vazia/"), "");
  EXPECT_EQ(nas::last_path_component("C:\\fotos\\IMG_0002.jpg"), "IMG_0002.jpg");
  EXPECT_EQ(nas::last_path_component("/a\\b/c\\d.jpg"), "d.jpg");
  EXPECT_EQ(nas::last_path_component("solto.jpg"), "solto.jpg");

  // With an empty last component the cached name is the hash and a bare underscore. The hash
  // covers the full path, so such entries still differ from each other.
  auto slash = fetch("/fotos/vazia/");
  ASSERT_TRUE(slash.ok) << slash.value.dump();
  EXPECT_EQ(fs::path(slash.value.get<std::string>()).filename().string(),
            base::djb2_hex("127.0.0.1\nfotografo\n/fotos/vazia/") + "_");
  auto back = fetch("C:\\fotos\\IMG_0002.jpg");
  ASSERT_TRUE(back.ok) << back.value.dump();
  EXPECT_EQ(fs::path(back.value.get<std::string>()).filename().string(),
            base::djb2_hex("127.0.0.1\nfotografo\nC:\\fotos\\IMG_0002.jpg") + "_IMG_0002.jpg");
  EXPECT_EQ(read_file(back.value.get<std::string>()), "jpeg");
}

TEST_F(NasCache, AnswersInPlaceOfTheFileWriteNothing) {
  struct Case {
    const char* what;
    json answer;
    std::string message;
    bool prefix = false;
  };
  // The status is judged before the body: a 500 that carries a success envelope still reports HTTP
  // 500. With status 200, a JSON content type means no file came, so even success:true is a
  // refusal. "text/plain, application/json" shows that the type is searched for within the header
  // and need not start it.
  const std::vector<Case> cases = {
      {"status 404",
       {{"status", 404}, {"contentType", "text/html"}, {"body", "not found"}},
       "HTTP 404 ao baixar do Synology"},
      {"status 500 with an envelope",
       {{"status", 500}, {"json", {{"success", true}}}},
       "HTTP 500 ao baixar do Synology"},
      {"missing file envelope",
       {{"contentType", "application/json; charset=utf-8"}, {"json", {{"success", false}, {"error", {{"code", 408}}}}}},
       "Pasta ou arquivo não encontrado no NAS."},
      {"expired session envelope",
       {{"contentType", "application/json"}, {"json", {{"success", false}, {"error", {{"code", 119}}}}}},
       "Sessão expirada. Reconecte ao Synology."},
      {"success envelope",
       {{"contentType", "text/plain, application/json"}, {"json", {{"success", true}}}},
       "O Synology recusou o download."},
      {"envelope that is not JSON",
       {{"contentType", "application/json"}, {"body", "<html>"}},
       "Resposta inválida do Synology: ",
       true},
      {"not answered", {{"hangup", true}}, "Falha ao baixar do Synology: ", true},
  };
  for (const auto& c : cases) {
    // The scripted answer is bound to the download api, so the login inside rescript is still
    // answered normally. Each case gets a new session, which is the one looked for in the message
    // below.
    rescript({{"responses", {merged(c.answer, {{"api", "SYNO.FileStation.Download"}})}}});
    auto r = fetch("/fotos/IMG_0001.CR2");
    ASSERT_FALSE(r.ok) << c.what << r.value.dump();
    if (c.prefix)
      EXPECT_EQ(r.error().rfind(c.message, 0), 0u) << c.what << ": " << r.error();
    else
      EXPECT_EQ(r.error(), c.message) << c.what;
    EXPECT_EQ(r.error().find(sid_), std::string::npos) << "the session never shows in a message";
    EXPECT_EQ(files_in(cache_root()), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(NasCache, JsonTestIsCaseSensitiveAndTheBodyIsKeptAsIs) {
  const std::string body = R"({"success":false,"error":{"code":408}})";
  // "Application/JSON" does not match the lower-case test, so the answer counts as a file. The
  // body would mean error 408 if it were read as an envelope, yet it is stored byte for byte.
  rescript(
      {{"responses", {{{"api", "SYNO.FileStation.Download"}, {"contentType", "Application/JSON"}, {"body", body}}}}});
  auto r = fetch("/fotos/IMG_0001.CR2");
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(read_file(r.value.get<std::string>()), body);

  // Bytes that are not text arrive untouched, also with no Content-Type at all.
  std::string bytes;
  // Covers each byte value once, including NUL and both line-end characters. The scenario travels
  // as JSON, which cannot hold raw bytes, hence the base64.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  rescript(
      {{"files", {{{"path", "/bin.dng"}, {"contentBase64", base::base64_encode(bytes)}, {"contentType", nullptr}}}}});
  auto bin = fetch("/bin.dng");
  ASSERT_TRUE(bin.ok) << bin.value.dump();
  EXPECT_EQ(read_file(bin.value.get<std::string>()), bytes);
}

TEST_F(NasCache, LocalFolderFailures) {
  // Something that is not a folder where the cache folder goes.
  fs::create_directories(cache_root().parent_path());
  // A regular file at the cache root makes creating the folder fail, so the fetch stops with the
  // preparation message and the system's error text.
  std::ofstream(cache_root()) << "arquivo";
  auto blocked = fetch("/fotos/IMG_0001.CR2");
  EXPECT_EQ(blocked.error().rfind("Não foi possível preparar o cache local: ", 0), 0u) << blocked.error();
  EXPECT_NE(blocked.error().find("(os error"), std::string::npos) << blocked.error();
  // The blocking file has to go first, or the folders for the second half could not be created.
  fs::remove(cache_root());

  // A folder where the cached file goes: downloaded, then it cannot take the file's place.
  const fs::path dir = cache_root() / base::djb2_hex("127.0.0.1\nfotografo");
  const fs::path cached = dir / nas::cached_file_name("127.0.0.1", "fotografo", "/fotos/IMG_0001.CR2");
  // A directory at the target is not a hit, so the download runs and only the final step fails.
  // files_in skips directories, so the blocker itself does not count as a leftover.
  fs::create_directories(cached / "dentro");
  nas().reset_log();
  auto r = fetch("/fotos/IMG_0001.CR2");
  EXPECT_EQ(r.error().rfind("Não foi possível concluir o cache local: ", 0), 0u) << r.error();
  EXPECT_EQ(downloads(), 1u);
  EXPECT_EQ(files_in(dir), std::vector<std::string>{}) << "no temporary file left";
}

TEST_F(NasCache, EachAccountHasItsOwnFolder) {
  auto a = fetch("/fotos/IMG_0001.CR2", "fotografo");
  // Sent with the first account's session, which the fake accepts. The different account name
  // alone leads to another folder and a second download.
  auto b = fetch("/fotos/IMG_0001.CR2", "assistente");
  ASSERT_TRUE(a.ok && b.ok);
  const fs::path pa = a.value.get<std::string>(), pb = b.value.get<std::string>();
  EXPECT_NE(pa, pb);
  EXPECT_NE(pa.parent_path(), pb.parent_path());
  EXPECT_EQ(pa.parent_path().parent_path(), pb.parent_path().parent_path());
  EXPECT_EQ(pb.parent_path().filename(), base::djb2_hex("127.0.0.1\nassistente"));
  EXPECT_EQ(downloads(), 2u);

  // Clearing one account leaves the other's copy alone; its next fetch downloads again.
  ASSERT_TRUE(run("syno_clear_cache", {{"host", "127.0.0.1"}, {"account", "fotografo"}}).ok);
  // Clearing removes the account's folder as a whole but keeps the shared root, where the other
  // account's folder sits beside it.
  EXPECT_FALSE(fs::exists(pa.parent_path()));
  EXPECT_TRUE(fs::exists(pb));
  EXPECT_TRUE(fs::exists(cache_root()));
  auto again = fetch("/fotos/IMG_0001.CR2", "fotografo");
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value, a.value);
  EXPECT_EQ(read_file(pa), "bytes do RAW");
  EXPECT_EQ(downloads(), 3u);
}

TEST_F(NasCache, ClearingWhatWasNeverFetchedAnswersNull) {
  // Clearing needs host and account only, with no port or session. A folder that does not exist is
  // a success, not an error.
  auto r = run("syno_clear_cache", {{"host", "nas.local"}, {"account", "ninguem"}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value, json(nullptr));
}

TEST_F(NasCache, ConcurrentFetchesOfOnePathBothGetAWholeFile) {
  // 64 KiB in chunks of 8192 bytes makes 8 chunks 10 ms apart, long enough for the two fetches to
  // overlap. Downloads are not counted, because one thread may still find the other's finished
  // copy.
  const std::string content(64 * 1024, 'r');
  rescript(
      {{"files",
        {{{"path", "/lento.CR2"}, {"content", content}, {"trickle", {{"chunkBytes", 8192}, {"intervalMs", 10}}}}}}});
  // Each thread writes its own result, and both are read only after the joins.
  CallResult a, b;
  std::thread ta([&] { a = fetch("/lento.CR2"); });
  std::thread tb([&] { b = fetch("/lento.CR2"); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a.ok && b.ok) << a.value.dump() << b.value.dump();
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(read_file(a.value.get<std::string>()), content);
  EXPECT_EQ(files_in(fs::path(a.value.get<std::string>()).parent_path()).size(), 1u) << "no temporary file left";
}

TEST_F(NasCache, TimeLimitBoundsSilenceNotTheWholeTransfer) {
  // TearDown restores the saved tuning, so this short limit does not reach other tests.
  nas::tuning().timeout = std::chrono::milliseconds(1000);
  // 80 KiB in chunks of 2048 bytes takes about twice the 1000 ms limit, so a limit on the whole
  // transfer would fail the first file. The second stops after 1024 bytes for 4000 ms, well past
  // the limit on silence.
  const std::string content(80 * 1024, 'x');
  rescript({{"files",
             {{{"path", "/lento.CR2"}, {"content", content}, {"trickle", {{"chunkBytes", 2048}, {"intervalMs", 50}}}},
              {{"path", "/parado.CR2"}, {"content", content}, {"stall", {{"afterBytes", 1024}, {"ms", 4000}}}}}}});
  // 40 chunks 50 ms apart: about two seconds in all, never silent for long.
  auto slow = fetch("/lento.CR2");
  ASSERT_TRUE(slow.ok) << slow.value.dump();
  EXPECT_EQ(read_file(slow.value.get<std::string>()), content);

  auto stalled = fetch("/parado.CR2");
  ASSERT_FALSE(stalled.ok);
  EXPECT_EQ(stalled.error().find("Falha ao baixar do Synology"), std::string::npos)
      << "a failure while reading the body is the client's text alone: " << stalled.error();
  EXPECT_NE(stalled.error().find("timed out"), std::string::npos) << stalled.error();
  EXPECT_EQ(files_in(cache_root()).size(), 1u) << "only the first file; no temporary left behind";
}

}  // namespace
}  // namespace kestro::testing
