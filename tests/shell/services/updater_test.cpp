// The updater: version order, minisign signatures (keys made by the minisign CLI at test time),
// the feed and download against a loopback server, and the install swap in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/text_utils.h"
#include "fixtures/test_server.h"
#include "shell/services/updater_core.h"
#include "shell/services/support.h"
#include "support/bridge_harness.h"

namespace kestro::shell::services::update {
namespace {

namespace fs = std::filesystem;
using kestro::testing::MinisignKeys;
using kestro::testing::read_file;
using kestro::testing::run_ok;
using kestro::testing::TempDir;
using kestro::testing::TestServer;
using kestro::testing::write_file;

TEST(UpdaterVersion, FollowsSemanticVersionPrecedence) {
  struct Case {
    const char* remote;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"0.2.21", "0.2.20", true},        {"0.2.20", "0.2.20", false},      {"0.2.3", "0.2.20", false},
      {"0.10.0", "0.9.9", true},         {"1.0.0", "0.99.99", true},       {"v0.3.0", "0.2.20", true},
      {"0.2.21-beta.1", "0.2.20", true}, {"0.2.20-rc.1", "0.2.20", false}, {"1.0.0-alpha.10", "1.0.0-alpha.9", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true}, {"1.0.0-alpha", "1.0.0-alpha.1", false},
      {"0.2.20+build.7", "0.2.20", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer(c.remote, c.current), c.newer) << c.remote << " vs " << c.current;
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "latest"}) {
    EXPECT_FALSE(SemVer::parse(bad).has_value()) << bad;
    EXPECT_THROW(is_newer(bad, "0.2.20"), UpdateError) << bad;
  }
}

class UpdaterSignature : public ::testing::Test {
 protected:
  TempDir dir;
  MinisignKeys keys = MinisignKeys::generate(fs::path(dir.path()) / "k1");
  fs::path file = fs::path(dir.path()) / "pkg.tar.gz";
  void SetUp() override { write_file(file, std::string(300000, 'p') + "end"); }
  static std::string b64(const std::string& s) { return common::base64_encode(s); }
};

TEST_F(UpdaterSignature, AcceptsThePackageThatTheKeySigned) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string sig = keys.sign(file, legacy);
    const auto parsed = parse_signature(sig);
    EXPECT_EQ(parsed.prehashed, !legacy);
    // The feed and the build settings carry the files as Base64; the raw text works as well.
    EXPECT_NO_THROW(verify_file(file, parse_signature(b64(sig)), parse_public_key(b64(keys.pub_text()))));
    EXPECT_NO_THROW(verify_file(file, parsed, parse_public_key(keys.pub_text())));
  }
}

TEST_F(UpdaterSignature, RefusesTamperingAndOtherKeys) {
  fs::create_directories(fs::path(dir.path()) / "k2");
  const MinisignKeys other = MinisignKeys::generate(fs::path(dir.path()) / "k2");
  const std::string sig = keys.sign(file);
  const auto key = parse_public_key(keys.pub_text());

  // One byte changed in the package.
  std::string body = read_file(file);
  body[1000] ^= 1;
  const fs::path tampered = fs::path(dir.path()) / "tampered.tar.gz";
  write_file(tampered, body);
  EXPECT_THROW(verify_file(tampered, parse_signature(sig), key), UpdateError);

  // The right package against another key (its id differs) and against another key that
  // pretends to have the signer's id.
  EXPECT_THROW(verify_file(file, parse_signature(sig), parse_public_key(other.pub_text())), UpdateError);
  auto impostor = parse_public_key(other.pub_text());
  impostor.key_id = key.key_id;
  EXPECT_THROW(verify_file(file, parse_signature(sig), impostor), UpdateError);

  // The trusted comment edited after signing.
  std::string edited = sig;
  edited.replace(edited.find("timestamp:1"), 11, "timestamp:2");
  EXPECT_THROW(verify_file(file, parse_signature(edited), key), UpdateError);

  // Malformed texts.
  for (const std::string& bad : {std::string("garbage"), std::string(""), sig.substr(0, sig.size() / 2)}) {
    EXPECT_THROW(parse_signature(bad), UpdateError);
    EXPECT_THROW(parse_public_key(bad), UpdateError);
  }
}

// ------------------------------------------------------------------------------------------
// Feed, download and install

// An installed application folder and a package of a newer one.
struct InstallFixture {
  TempDir root;
  fs::path app = fs::path(root.path()) / "opt" / "kestro-uploader";
  fs::path pkg_src = fs::path(root.path()) / "pkgsrc";
  fs::path package = fs::path(root.path()) / "update.tar.gz";

  InstallFixture() {
    fs::create_directories(app);
    write_file(app / "kestro-uploader", "old program");
    write_file(app / "old-only.txt", "old");
    fs::create_directories(pkg_src / "lib");
    write_file(pkg_src / "kestro-uploader", "#!/bin/sh\necho new\n");
    fs::permissions(pkg_src / "kestro-uploader", fs::perms::owner_all);
    write_file(pkg_src / "lib" / "data.bin", std::string(100000, 'd'));
    run_ok({"tar", "-czf", package.string(), "-C", pkg_src.string(), "."});
  }
  // Names in the parent folder of the installed copy (leftovers would show here).
  std::vector<std::string> siblings() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(app.parent_path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  void expect_untouched() const {
    EXPECT_EQ(read_file(app / "kestro-uploader"), "old program");
    EXPECT_TRUE(fs::exists(app / "old-only.txt"));
    EXPECT_EQ(siblings(), std::vector<std::string>{"kestro-uploader"});
  }
};

TEST(UpdaterInstall, SwapsTheUnpackedPackageInPlaceOfTheInstalledCopy) {
  InstallFixture f;
  install(f.package, f.app, "kestro-uploader");
  EXPECT_EQ(read_file(f.app / "kestro-uploader"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(read_file(f.app / "lib" / "data.bin").size(), 100000u);
  EXPECT_FALSE(fs::exists(f.app / "old-only.txt"));
  EXPECT_TRUE((fs::status(f.app / "kestro-uploader").permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(f.siblings(), std::vector<std::string>{"kestro-uploader"});  // no staging or old copy left
}

TEST(UpdaterInstall, APackageInOneTopFolderIsAcceptedToo) {
  InstallFixture f;
  const fs::path nested = fs::path(f.root.path()) / "nested.tar.gz";
  fs::rename(f.pkg_src, fs::path(f.root.path()) / "kestro-uploader-0.2.21");
  run_ok({"tar", "-czf", nested.string(), "-C", f.root.path(), "kestro-uploader-0.2.21"});
  install(nested, f.app, "kestro-uploader");
  EXPECT_EQ(read_file(f.app / "kestro-uploader"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(f.siblings(), std::vector<std::string>{"kestro-uploader"});
}

TEST(UpdaterInstall, ABrokenPackageChangesNothing) {
  InstallFixture f;
  const fs::path junk = fs::path(f.root.path()) / "junk.tar.gz";
  write_file(junk, "not a tar file");
  EXPECT_THROW(install(junk, f.app, "kestro-uploader"), UpdateError);
  f.expect_untouched();

  const fs::path other = fs::path(f.root.path()) / "other.tar.gz";
  fs::remove(f.pkg_src / "kestro-uploader");
  run_ok({"tar", "-czf", other.string(), "-C", f.pkg_src.string(), "."});
  try {
    install(other, f.app, "kestro-uploader");
    ADD_FAILURE() << "installed a package without the program";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.what(), "the update package does not contain kestro-uploader");
  }
  f.expect_untouched();
}

class UpdaterFeed : public ::testing::Test {
 protected:
  InstallFixture f;
  TestServer server;
  MinisignKeys keys = MinisignKeys::generate(f.root.path());
  UpdaterConfig cfg;

  void SetUp() override {
    cfg.endpoints = {server.url("/uploader-updates/latest.json")};
    cfg.pubkey = read_file(keys.pub);
    cfg.current_version = "0.2.20";
  }
  void publish(const std::string& version, const std::string& signature, const std::string& pkg_body) {
    json feed = {{"version", version},
                 {"notes", "Correções"},
                 {"pub_date", "2026-01-02T03:04:05Z"},
                 {"platforms",
                  {{"linux-x86_64", {{"signature", signature}, {"url", server.url("/pkg/update.tar.gz")}}},
                   {"windows-x86_64", {{"signature", "x"}, {"url", server.url("/pkg/setup.exe")}}}}}};
    server.script("/uploader-updates/latest.json", {kestro::testing::Reply::ok(feed.dump(), "application/json")});
    server.script("/pkg/update.tar.gz", {kestro::testing::Reply::ok(pkg_body)});
  }
  struct Events {
    uint64_t started = UINT64_MAX, progressed = 0;
    int finished = 0;
    DownloadEvents sink() {
      return {[this](uint64_t n) { started = n; }, [this](uint64_t n) { progressed += n; }, [this] { ++finished; }};
    }
  };
  fs::path work() const { return f.app.parent_path(); }
};

TEST_F(UpdaterFeed, ANewerSignedPackageDownloadsVerifiesAndInstalls) {
  const std::string sig = keys.sign(f.package);
  publish("0.2.21", sig, read_file(f.package));
  auto info = check(cfg);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->version, "0.2.21");
  EXPECT_EQ(info->current_version, "0.2.20");
  EXPECT_EQ(info->body, "Correções");
  EXPECT_EQ(info->date, "2026-01-02T03:04:05Z");
  EXPECT_EQ(info->url, server.url("/pkg/update.tar.gz"));

  Events ev;
  const fs::path file = download(cfg, *info, work(), ev.sink());
  const uint64_t size = fs::file_size(f.package);
  EXPECT_EQ(ev.started, size);
  EXPECT_EQ(ev.progressed, size);
  EXPECT_EQ(ev.finished, 1);
  install(file, f.app, "kestro-uploader");
  EXPECT_EQ(read_file(f.app / "kestro-uploader"), "#!/bin/sh\necho new\n");
}

TEST_F(UpdaterFeed, NoUpdateWhenTheFeedIsNotNewer) {
  for (const char* v : {"0.2.20", "0.2.19", "0.2.20-rc.1"}) {
    publish(v, "sig", "pkg");
    EXPECT_FALSE(check(cfg).has_value()) << v;
  }
}

TEST_F(UpdaterFeed, FeedFailuresAreErrors) {
  server.script("/uploader-updates/latest.json", {kestro::testing::Reply::status_only(500)});
  EXPECT_THROW(check(cfg), UpdateError);
  server.script("/uploader-updates/latest.json", {kestro::testing::Reply::ok("{not json", "application/json")});
  EXPECT_THROW(check(cfg), UpdateError);
  server.script("/uploader-updates/latest.json",
                {kestro::testing::Reply::ok(R"({"version":"0.3.0","platforms":{}})", "application/json")});
  EXPECT_THROW(check(cfg), UpdateError);  // nothing for this platform
}

TEST_F(UpdaterFeed, ATamperedPackageOrAWrongKeyIsRefusedAndNothingChanges) {
  const std::string sig = keys.sign(f.package);
  std::string body = read_file(f.package);
  std::string tampered = body;
  tampered[tampered.size() / 2] ^= 0x20;

  struct Case {
    const char* name;
    std::string pkg;
    std::string pubkey;
  };
  fs::create_directories(fs::path(f.root.path()) / "k2");
  const MinisignKeys other = MinisignKeys::generate(fs::path(f.root.path()) / "k2");
  const std::vector<Case> cases = {
      {"tampered package", tampered, read_file(keys.pub)},
      {"wrong key", body, read_file(other.pub)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.2.21", sig, c.pkg);
    cfg.pubkey = c.pubkey;
    auto info = check(cfg);
    ASSERT_TRUE(info.has_value());
    Events ev;
    EXPECT_THROW(download(cfg, *info, work(), ev.sink()), UpdateError);
    f.expect_untouched();  // the refused download left no file beside the installed copy
  }
}

TEST_F(UpdaterFeed, ADownloadThatFailsLeavesNoFile) {
  publish("0.2.21", keys.sign(f.package), "");
  server.script("/pkg/update.tar.gz", {kestro::testing::Reply::status_only(404)});
  auto info = check(cfg);
  ASSERT_TRUE(info.has_value());
  Events ev;
  try {
    download(cfg, *info, work(), ev.sink());
    ADD_FAILURE() << "no error";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.what(), "download request failed with status: 404");
  }
  f.expect_untouched();
}

}  // namespace
}  // namespace kestro::shell::services::update
