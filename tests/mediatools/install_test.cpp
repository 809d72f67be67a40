/*
 * Runs the install command end to end against a local HTTPS server and checks the result on disk,
 * in the reply and in the progress records. A test typically builds a ZIP in memory, publishes it
 * with a manifest through publish(), then calls install(), which works with the settings in force.
 * Those settings are global to the process: the fixture sets them on construction and restores the
 * defaults on destruction. Each install() makes a new window, so stages() and records(3) describe
 * the latest call only. A successful install stays under tools() until a test removes it or
 * another replaces it.
 */
#include "mediatools/install.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/test_pki.h"
#include "fixtures/test_server.h"
#include "mediatools/media_tools.h"
#include "mediatools/tool_stubs.h"
#include "support/bridge_harness.h"

namespace kestro::mediatools {
void register_commands(ipc::CommandTable&);
}

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::Reply;
using testing::TestServer;

constexpr const char* kHost = "cdn.kestrolumivarda.net";

struct Entry {
  std::string name;
  std::string data;  // empty with a trailing "/" name: a folder
};

// A ZIP pack made with libzip; stored entries keep their bytes visible in the archive.
std::string make_zip(const std::vector<Entry>& entries, bool store = false) {
  testing::TempDir tmp;
  const std::string path = tmp / "pack.zip";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const auto& e : entries) {
    // A trailing slash marks a folder, which has no data source; the empty() test keeps back()
    // from being called on an empty name.
    if (!e.name.empty() && e.name.back() == '/') {
      zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // The final 0 leaves the buffer with the caller, and libzip reads it only when the archive is
    // closed, so the entries must outlive zip_close.
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    const zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (store) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  }
  EXPECT_EQ(zip_close(z), 0);
  return testing::read_file(path);
}

// Lower-case hex of the digest: 32 bytes become 64 characters, the form the tests put in the
// manifest.
std::string sha256_hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return mediatools::hex_lower(md, len);
}

// A shell script that prints one line whatever its arguments: the label "ffmpeg" gives "ffmpeg
// version test", which the install reports as versionLabel. Different labels let a test tell which
// copy was installed.
std::string tool_script(const std::string& label) {
  return "#!/bin/sh\necho '" + label + " version test'\n";
}

// Fixture for the install tests. Members are initialised in the order they are declared: path_
// needs home_ first, and server_ exists by the time the constructor body calls configure().
class MediaToolsInstall : public ::testing::Test {
 protected:
  MediaToolsInstall() : home_(true), path_(home_ / "no-tools") {
    fs::create_directories(home_ / "no-tools");
    mediatools::set_fixed_tool_dirs_for_tests({});
    configure(server_);
  }
  // The settings outlive the fixture, so without this reset a later test in the same process would
  // use the address of a stopped server.
  ~MediaToolsInstall() override { mediatools::set_install_settings_for_tests(mediatools::default_install_settings()); }

  // Starts from the defaults each time, which drops earlier changes such as another manifest
  // address or cap.
  void configure(const TestServer& srv, uint64_t cap = mediatools::kMaxPackBytes) {
    mediatools::InstallSettings s = mediatools::default_install_settings();
    s.manifest_url = srv.url("/uploader-tools/manifest.json", kHost);
    s.client.extra_ca_file = testing::TestPki::shared().ca_file();
    s.client.proxy_mode = http::ProxyMode::None;
    // Both names lead to the same local server. A request to the foreign host would therefore be
    // answered, so its refusal has to come from the host check and not from a failed lookup.
    s.client.resolve = {srv.resolve_entry(kHost), srv.resolve_entry("evil.example.test")};
    for (const auto* other : extra_servers_) {
      s.client.resolve.push_back(other->resolve_entry(kHost));
    }
    s.max_pack_bytes = cap;
    mediatools::set_install_settings_for_tests(s);
  }
  std::string tools() const { return home_ / "data/app.kestrolumivarda.uploader/media-tools"; }
  std::string pack_url(const std::string& path = "/packs/tools.zip") const { return server_.url(path, kHost); }

  // Publishes a manifest whose linux entry is `entry`, and the pack at /packs/tools.zip.
  void publish(const json& entry, const std::string& pack, const std::string& version = "7.1-test") {
    json manifest = {{"version", version},
                     {"platforms", {{"windows-x86_64", {{"url", "https://x/y.zip"}}}, {"linux-x86_64", entry}}}};
    server_.script("/uploader-tools/manifest.json", {Reply::ok(manifest.dump(), "application/json")});
    server_.script("/packs/tools.zip", {Reply::ok(pack, "application/zip")});
  }
  json good_entry(const std::string& pack) const { return {{"url", pack_url()}, {"sha256", sha256_hex(pack)}}; }
  std::string good_pack() const {
    return make_zip({{"ffmpeg", tool_script("ffmpeg")}, {"ffprobe", tool_script("ffprobe")}});
  }

  testing::CallResult install() {
    // A new window for each call keeps progress records of different installs apart; the 3 in the
    // channel argument is the number that records(3) reads.
    window_ = std::make_shared<testing::FakeWindow>();
    return testing::call(table_, "ltv_tools_install", {{"onProgress", "__CHANNEL__:3"}}, window_);
  }
  // Names of the stages in order, with repeats in a row merged: manifesto, baixando, baixando,
  // verificando becomes three names. A stage that came back later would show up again.
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& r : window_->records(3))
      if (out.empty() || out.back() != r["stage"]) out.push_back(r["stage"]);
    return out;
  }
  void expect_no_managed_copy() {
    EXPECT_FALSE(fs::exists(tools() + "/bin"));
    EXPECT_FALSE(fs::exists(tools() + "/staging"));
    EXPECT_FALSE(fs::exists(tools() + "/installed.json"));
  }

  testing::TempDir home_;
  testing::ScopedPath path_;
  TestServer server_{TestServer::Scheme::Https};
  std::vector<const TestServer*> extra_servers_;
  ipc::CommandTable table_ = testing::table_with(mediatools::register_commands);
  std::shared_ptr<testing::FakeWindow> window_;
};

TEST_F(MediaToolsInstall, InstallsFromNestedFoldersWithRenamedToolsAndReportsEveryStage) {
  // The tools lie at different depths, one under another name, with an unrelated file beside them;
  // the two ffprobe entries have different text so that the chosen one can be recognised.
  const std::string pack = make_zip({{"pack/", ""},
                                     {"pack/bin/", ""},
                                     {"pack/README.txt", "hello"},
                                     {"pack/bin/ffmpeg-static", tool_script("ffmpeg")},
                                     {"pack/bin/ffprobe", tool_script("ffprobe")},
                                     {"other/ffprobe", tool_script("ffprobe-later")}});  // a later entry wins
  std::string digest = sha256_hex(pack);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An upper-case digest with spaces and a newline around it must still match, and an unknown key
  // such as "extra" must not spoil the manifest.
  publish({{"url", pack_url()}, {"sha256", "  " + digest + "\n"}, {"ffmpeg", "ffmpeg-static"}, {"extra", 1}}, pack);

  const auto r = install();
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.dump(), json({{"ffmpeg", tools() + "/bin/ffmpeg"},
                                  {"ffprobe", tools() + "/bin/ffprobe"},
                                  {"managed", true},
                                  {"managedVersion", "7.1-test"},
                                  {"versionLabel", "ffmpeg version test"},
                                  {"platform", "linux-x86_64"}})
                                .dump());
  EXPECT_EQ(testing::read_file(tools() + "/installed.json"), R"({"version":"7.1-test"})");
  EXPECT_EQ(testing::read_file(tools() + "/bin/ffprobe"), tool_script("ffprobe-later"));
  EXPECT_FALSE(fs::exists(tools() + "/bin/ffmpeg-static"));
  EXPECT_FALSE(fs::exists(tools() + "/bin/README.txt"));
  EXPECT_FALSE(fs::exists(tools() + "/tmp"));
  EXPECT_FALSE(fs::exists(tools() + "/staging"));
  EXPECT_EQ(fs::status(tools() + "/bin/ffmpeg").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  EXPECT_EQ(stages(),
            (std::vector<std::string>{"manifesto", "baixando", "verificando", "extraindo", "validando", "pronto"}));
  const auto records = window_->records(3);
  // Compared as text, which also fixes the number form: 2.0 and 2 would be equal as JSON values
  // but not here.
  EXPECT_EQ(
      records.front().dump(),
      R"({"stage":"manifesto","percent":2.0,"receivedBytes":0,"totalBytes":0,"message":"Consultando os componentes disponíveis"})");
  const uint64_t size = pack.size();
  double last = 0;
  // Download records may climb but never fall, and end at 80; the stages after them go from 82 to
  // 100. The manifest gives no size, so totalBytes has to come from the download itself.
  for (const auto& rec : records) {
    if (rec["stage"] != "baixando") continue;
    EXPECT_EQ(rec["totalBytes"], size);
    EXPECT_GE(rec["percent"].get<double>(), last);
    last = rec["percent"].get<double>();
    EXPECT_EQ(rec["message"], "Baixando os componentes");
  }
  EXPECT_DOUBLE_EQ(last, 80);
  const json expected_tail[] = {{{"stage", "verificando"},
                                 {"percent", 82.0},
                                 {"receivedBytes", size},
                                 {"totalBytes", size},
                                 {"message", "Conferindo a assinatura do pacote"}},
                                {{"stage", "extraindo"},
                                 {"percent", 86.0},
                                 {"receivedBytes", size},
                                 {"totalBytes", size},
                                 {"message", "Instalando os componentes"}},
                                {{"stage", "validando"},
                                 {"percent", 94.0},
                                 {"receivedBytes", size},
                                 {"totalBytes", size},
                                 {"message", "Conferindo a instalação"}},
                                {{"stage", "pronto"},
                                 {"percent", 100.0},
                                 {"receivedBytes", size},
                                 {"totalBytes", size},
                                 {"message", "Componentes instalados"}}};
  // The last four records are the four closing stages, each reported once: with ten records this
  // reads indexes 6 to 9.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(records[records.size() - 4 + i].dump(), expected_tail[i].dump());
}

TEST_F(MediaToolsInstall, RefusalsLeaveNoManagedCopy) {
  const std::string pack = good_pack();
  const std::string sum = sha256_hex(pack);
  // Tool names are matched with their case, so "FFmpeg" does not count as "ffmpeg".
  const std::string wrong_case = make_zip({{"FFmpeg", tool_script("ffmpeg")}, {"ffprobe", tool_script("ffprobe")}});
  // These scripts end with an error and print nothing, so the install fails only when it tries to
  // run them.
  const std::string silent_tools = make_zip({{"ffmpeg", "#!/bin/sh\nexit 1\n"}, {"ffprobe", "#!/bin/sh\nexit 1\n"}});
  std::string bad_crc =
      make_zip({{"ffmpeg", tool_script("ffmpeg") + std::string(200, '#')}, {"ffprobe", tool_script("ffprobe")}}, true);
  // Stored data keeps the 200 marks readable, so one byte can be changed in place. The archive's
  // structure stays intact and only the entry's CRC no longer fits; the digest is taken from the
  // changed bytes, so that check passes and reading fails.
  bad_crc[bad_crc.find(std::string(200, '#')) + 100] = '!';
  struct Case {
    std::string name;
    json entry;  // null: no linux entry
    std::string pack;
    std::string error;  // exact, or a prefix when it ends with ": "
    // Whether the pack's address may be requested at all; false means the manifest alone must lead
    // to the refusal.
    bool downloads;
  };
  const std::string no_digest =
      "O pacote de componentes publicado não informa a assinatura SHA-256; por segurança, a instalação foi recusada.";
  const std::vector<Case> cases = {
      {"no entry", nullptr, pack, "Ainda não há um pacote de componentes publicado para esta máquina (linux-x86_64).",
       false},
      {"http",
       {{"url", "http://cdn.kestrolumivarda.net/p.zip"}, {"sha256", sum}},
       pack,
       "O download dos componentes exige HTTPS.",
       false},
      {"other host",
       {{"url", "https://Evil.Example.TEST/p.zip"}, {"sha256", sum}},
       pack,
       "Origem não autorizada para os componentes: evil.example.test",
       false},
      {"empty authority",
       {{"url", "https:///p.zip"}, {"sha256", sum}},
       pack,
       "Origem não autorizada para os componentes: p.zip",
       false},
      {"not a url", {{"url", "pack.zip"}, {"sha256", sum}}, pack, "Endereço do pacote inválido.", false},
      {"no digest", {{"url", pack_url()}}, pack, no_digest, false},
      {"null digest", {{"url", pack_url()}, {"sha256", nullptr}}, pack, no_digest, false},
      {"digest mismatch",
       {{"url", pack_url()}, {"sha256", sha256_hex("other")}},
       pack,
       "O pacote baixado não confere com a assinatura publicada.",
       true},
      {"digest prefix",
       {{"url", pack_url()}, {"sha256", sum.substr(0, 63)}},
       pack,
       "O pacote baixado não confere com a assinatura publicada.",
       true},
      {"pack missing",
       {{"url", pack_url("/packs/absent.zip")}, {"sha256", sum}},
       pack,
       "Falha ao baixar os componentes: ",
       true},
      {"wrong case",
       {{"url", pack_url()}, {"sha256", sha256_hex(wrong_case)}},
       wrong_case,
       "O pacote não trouxe o ffmpeg.",
       true},
      {"bad crc", {{"url", pack_url()}, {"sha256", sha256_hex(bad_crc)}}, bad_crc, "Falha ao ler o pacote: ", true},
      {"not a zip",
       {{"url", pack_url()}, {"sha256", sha256_hex("plain text")}},
       "plain text",
       "Pacote de componentes inválido: ",
       true},
      {"tools do not run",
       {{"url", pack_url()}, {"sha256", sha256_hex(silent_tools)}},
       silent_tools,
       "Os componentes foram baixados, mas não rodaram nesta máquina. Verifique se o pacote publicado corresponde a "
       "este sistema.",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    json manifest = {{"version", "1"}, {"platforms", json::object()}};
    if (!c.entry.is_null()) manifest["platforms"]["linux-x86_64"] = c.entry;
    server_.script("/uploader-tools/manifest.json", {Reply::ok(manifest.dump())});
    server_.script("/packs/tools.zip", {Reply::ok(c.pack)});
    server_.script("/packs/absent.zip", {Reply::status_only(404)});
    const auto r = install();
    ASSERT_FALSE(r.ok);
    // The length test comes first because size() - 2 would wrap on a text shorter than two
    // characters and substr would throw.
    if (c.error.size() >= 2 && c.error.substr(c.error.size() - 2) == ": ") {
      EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
    // One request or none across both addresses, so a retry would fail the test too.
    EXPECT_EQ(server_.count("/packs/tools.zip") + server_.count("/packs/absent.zip"), c.downloads ? 1u : 0u);
    expect_no_managed_copy();
    // Both digest cases must also delete the download. The name has to begin with "digest", so "no
    // digest" is not included; it never downloads.
    EXPECT_FALSE(fs::exists(tools() + "/tmp/pacote.zip") && c.name.rfind("digest", 0) == 0);
    EXPECT_EQ(window_->records(3).back()["stage"] == "pronto", false);
  }
  EXPECT_EQ(testing::call(table_, "ltv_media_tools", json::object()).value["managed"], false);
}

// Each faulty manifest must end the install at its first stage. Only the start of the message is
// compared; the rest is left open.
TEST_F(MediaToolsInstall, ManifestProblems) {
  struct Case {
    std::string body;
    int status;
    std::string prefix;
  };
  // A complete entry, used as the first of two under the same platform key. Its own address would
  // pass the HTTPS check, so the expected error proves that the later one was taken.
  const std::string entry = R"({"url":"https://cdn.kestrolumivarda.net/p.zip","sha256":"00"})";
  const std::vector<Case> cases = {
      {"", 404, "Não foi possível consultar os componentes: HTTP status client error (404"},
      {"", 503, "Não foi possível consultar os componentes: HTTP status server error (503"},
      {"not json", 200, "Lista de componentes inválida: "},
      {R"({"platforms":{}})", 200, "Lista de componentes inválida: missing field `version`"},
      {R"({"version":1,"platforms":{}})", 200, "Lista de componentes inválida: invalid type"},
      {R"({"version":"1","version":"2","platforms":{}})", 200,
       "Lista de componentes inválida: duplicate field `version`"},
      {R"({"version":"1","platforms":{"linux-x86_64":{"url":"a","url":"b"}}})", 200,
       "Lista de componentes inválida: duplicate field `url`"},
      {R"({"version":"1","platforms":{"linux-x86_64":{"sha256":"00"}}})", 200,
       "Lista de componentes inválida: missing field `url`"},
      {R"({"version":"1","platforms":{}} x)", 200, "Lista de componentes inválida: "},
      // A repeated platform key: the later entry counts (here: one without a usable address).
      {R"({"version":"1","platforms":{"linux-x86_64":)" + entry + R"(,"linux-x86_64":{"url":"ftp://h/p"}}})", 200,
       "O download dos componentes exige HTTPS."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Reply reply = Reply::ok(c.body, "application/json");
    reply.status = c.status;
    server_.script("/uploader-tools/manifest.json", {reply});
    const auto r = install();
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
    EXPECT_EQ(stages(), std::vector<std::string>{"manifesto"});
  }
}

TEST_F(MediaToolsInstall, RedirectsMustStayOnTheToolsHost) {
  const std::string pack = good_pack();
  publish(good_entry(pack), pack);
  server_.script("/uploader-tools/moved.json",
                 {Reply::redirect(302, server_.url("/uploader-tools/manifest.json", kHost))});
  server_.script("/packs/away.zip", {Reply::redirect(302, server_.url("/packs/tools.zip", "evil.example.test"))});
  server_.script("/packs/plain.zip", {Reply::redirect(301, "http://cdn.kestrolumivarda.net/packs/tools.zip")});
  server_.script("/packs/moved.zip", {Reply::redirect(307, "/packs/tools.zip")});

  // The manifest may move within the host; the pack may too.
  mediatools::InstallSettings s = mediatools::install_settings();
  // Built on the settings in force, so the certificate, resolve entries and cap remain. Every
  // later install in this test starts from moved.json.
  s.manifest_url = server_.url("/uploader-tools/moved.json", kHost);
  mediatools::set_install_settings_for_tests(s);
  publish({{"url", pack_url("/packs/moved.zip")}, {"sha256", sha256_hex(pack)}}, pack);
  auto r = install();
  ASSERT_TRUE(r.ok) << r.error();
  // A failed install keeps an existing copy, so this one must go first or expect_no_managed_copy()
  // would fail below.
  fs::remove_all(tools());

  for (const char* away : {"/packs/away.zip", "/packs/plain.zip"}) {
    SCOPED_TRACE(away);
    publish({{"url", pack_url(away)}, {"sha256", sha256_hex(pack)}}, pack);
    server_.clear_requests();
    r = install();
    EXPECT_EQ(r.error().rfind("Falha ao baixar os componentes: ", 0), 0u) << r.error();
    // The foreign host leads to this same server, where tools.zip would answer with matching
    // bytes; zero requests shows that the redirect was refused and not the content.
    EXPECT_EQ(server_.count("/packs/tools.zip"), 0u);
    expect_no_managed_copy();
  }

  server_.script("/uploader-tools/moved.json",
                 {Reply::redirect(302, server_.url("/uploader-tools/manifest.json", "evil.example.test"))});
  r = install();
  EXPECT_EQ(r.error().rfind("Não foi possível consultar os componentes: ", 0), 0u) << r.error();
}

TEST_F(MediaToolsInstall, PackOnTheToolsHostAtAnotherPort) {
  // A second server has its own port, so the pack comes from the permitted host but not from the
  // manifest's port.
  TestServer other(TestServer::Scheme::Https);
  const std::string pack = good_pack();
  other.script("/p.zip", {Reply::ok(pack)});
  // Both servers answer for the tools host: resolve entries are per port.
  extra_servers_.push_back(&other);
  // The constructor ran configure() before the list had this server, so the resolve entries must
  // be built again.
  configure(server_);
  // The mixed-case host must be accepted too: the host is compared without regard to case or port.
  publish({{"url", other.url("/p.zip", "CDN.KestroLumivarda.net")}, {"sha256", sha256_hex(pack)}}, pack);
  const auto r = install();
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(other.count("/p.zip"), 1u);
}

TEST_F(MediaToolsInstall, SizeCapByHeaderAndByStream) {
  // Declared above 400 MiB: refused at the head, before any file exists.
  Reply huge = Reply::ok("");
  // Only the declared length is above the cap; the body is empty, so the refusal cannot come from
  // counting bytes.
  huge.announce = mediatools::kMaxPackBytes + 1;
  json entry = {{"url", pack_url()}, {"sha256", sha256_hex("")}};
  publish(entry, "");
  // Must follow publish(), which scripts this path with the normal answer.
  server_.script("/packs/tools.zip", {huge});
  auto r = install();
  EXPECT_EQ(r.error(), "O pacote de componentes veio maior do que o esperado.");
  EXPECT_FALSE(fs::exists(tools() + "/tmp/pacote.zip"));
  // No baixando record: the refusal comes before the first download report.
  EXPECT_EQ(stages(), std::vector<std::string>{"manifesto"});

  // With a small cap: a pack of exactly the cap is accepted, one byte more refused.
  const std::string pack = good_pack();
  configure(server_, pack.size());
  publish(good_entry(pack), pack);
  r = install();
  ASSERT_TRUE(r.ok) << r.error();
  fs::remove_all(tools());

  configure(server_, pack.size() - 1);
  publish(good_entry(pack), pack);
  r = install();
  EXPECT_EQ(r.error(), "O pacote de componentes veio maior do que o esperado.");
  EXPECT_FALSE(fs::exists(tools() + "/tmp/pacote.zip"));

  // No declared length and a body past the cap: refused while streaming, file deleted.
  configure(server_, 300 * 1024);
  publish(good_entry(pack), pack);
  // 1 MiB against a cap of 300 KiB. Chunked transfer declares no length, so the cap can only act
  // on the bytes as they arrive.
  server_.script("/packs/tools.zip", {Reply::generated(1024 * 1024, /*chunked=*/true)});
  r = install();
  EXPECT_EQ(r.error(), "O pacote de componentes veio maior do que o esperado.");
  EXPECT_FALSE(fs::exists(tools() + "/tmp/pacote.zip"));
  // Keeps the loop from passing without having seen a download record.
  bool any = false;
  for (const auto& rec : window_->records(3)) {
    if (rec["stage"] != "baixando") continue;
    any = true;
    // Without a total no share can be worked out, so the percentage stays at 5 and totalBytes at
    // 0.
    EXPECT_EQ(rec["percent"], 5);
    EXPECT_EQ(rec["totalBytes"], 0);
    // The cap is applied before progress is reported, so no record may show more than 307200
    // bytes.
    EXPECT_LE(rec["receivedBytes"].get<uint64_t>(), 300u * 1024u);
  }
  EXPECT_TRUE(any);
  expect_no_managed_copy();
}

// A pack that inflates far beyond its own size (here 64 MiB of zeros in a few KiB) is stopped
// while it is written, and nothing is left behind.
TEST_F(MediaToolsInstall, APackThatInflatesBeyondItsBoundIsStopped) {
  const std::string bomb = make_zip({{"ffmpeg", std::string(64 << 20, '\0')}, {"ffprobe", tool_script("ffprobe")}});
  // The pack is small and even its 64 MiB of content is below the default download cap of 400 MiB,
  // so the refusal must come from a limit on extraction.
  ASSERT_LT(bomb.size(), 200u * 1024u);
  publish(good_entry(bomb), bomb);
  const auto r = install();
  EXPECT_EQ(r.error(), "O pacote de componentes veio maior do que o esperado.");
  expect_no_managed_copy();
}

// Tool names from the manifest become file names: a path there is refused before anything is
// downloaded or moved, and the file it points at stays where it is.
TEST_F(MediaToolsInstall, ToolNamesThatAreNotPlainFileNamesAreRefused) {
  const std::string pack = good_pack();
  const std::string user_file = home_ / "data/Documents-report.txt";
  fs::create_directories(fs::path(user_file).parent_path());
  testing::write_file(user_file, "relatório");
  for (const std::string name :
       {"../../../../Documents-report.txt", "..", ".", "", "bin/ffmpeg", "a\\b", "/usr/bin/ffmpeg"}) {
    // Either tool can be named by the manifest, so each name is tried for both.
    for (const char* key : {"ffmpeg", "ffprobe"}) {
      SCOPED_TRACE(std::string(key) + "=" + name);
      server_.clear_requests();
      json entry = good_entry(pack);
      entry[key] = name;
      publish(entry, pack);
      const auto r = install();
      EXPECT_EQ(r.error().rfind("Lista de componentes inválida: ", 0), 0u) << r.error();
      EXPECT_EQ(server_.count("/packs/tools.zip"), 0u);
      expect_no_managed_copy();
    }
  }
  EXPECT_EQ(testing::read_file(user_file), "relatório");
  // The extraction checks the names it is given as well.
  testing::TempDir dest;
  const std::string file = dest / "pack.zip";
  testing::write_file(file, pack);
  EXPECT_THROW(mediatools::extract_tools_pack(file, dest.path(), {"../x"}), CommandError);
}

TEST_F(MediaToolsInstall, AFailedReinstallKeepsTheWorkingCopy) {
  const std::string v1 = good_pack();
  publish(good_entry(v1), v1, "1.0");
  ASSERT_TRUE(install().ok);
  // Only ffmpeg fails here; one tool that does not run is enough to refuse the pack.
  const std::string broken = make_zip({{"ffmpeg", "#!/bin/sh\nexit 3\n"}, {"ffprobe", tool_script("ffprobe")}});
  publish(good_entry(broken), broken, "2.0");
  const auto r = install();
  EXPECT_EQ(r.error().rfind("Os componentes foram baixados, mas não rodaram", 0), 0u) << r.error();
  const json status = testing::call(table_, "ltv_media_tools", json::object()).value;
  EXPECT_EQ(status["managed"], true);
  // The version tells that the old record is still there, and versionLabel that the old ffmpeg
  // still runs.
  EXPECT_EQ(status["managedVersion"], "1.0");
  EXPECT_EQ(status["versionLabel"], "ffmpeg version test");

  // A good second version replaces the first.
  const std::string v2 = make_zip({{"ffmpeg", tool_script("ffmpeg2")}, {"ffprobe", tool_script("ffprobe2")}});
  // The same version text as the failed try: a refusal must not keep 2.0 from being installed
  // later.
  publish(good_entry(v2), v2, "2.0");
  const auto ok = install();
  ASSERT_TRUE(ok.ok) << ok.error();
  EXPECT_EQ(ok.value["managedVersion"], "2.0");
  // The label is printed by the installed script, so it proves that the tool itself changed along
  // with the recorded version.
  EXPECT_EQ(ok.value["versionLabel"], "ffmpeg2 version test");
  EXPECT_FALSE(fs::exists(tools() + "/staging"));
}

TEST(MediaToolsManifest, DefaultsPointAtTheContentDeliveryHost) {
  const auto s = mediatools::default_install_settings();
  EXPECT_EQ(s.manifest_url, "https://cdn.kestrolumivarda.net/uploader-tools/manifest.json");
  EXPECT_EQ(s.tools_host, "cdn.kestrolumivarda.net");
  EXPECT_EQ(s.client.connect_timeout, std::chrono::seconds(20));
  EXPECT_EQ(s.client.total_timeout.count(), 0);
  // 400 MiB in bytes: 400 * 1024 * 1024.
  EXPECT_EQ(s.max_pack_bytes, 419430400u);
}

}  // namespace
}  // namespace kestro
