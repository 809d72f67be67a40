/*
 * Uploads files with the ltv_put_file command to a local HTTPS server and checks the request that
 * arrives, the progress records and the error texts. The fixture installs client options that
 * accept the test certificate, opens the fetch scope to the loopback address and passes a fake
 * window that collects progress on channel 7. Tests write their files under package_root(), script
 * the server's reply, then call put(). Many refusals are checked twice: by the message, and by the
 * server having received nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/test_pki.h"
#include "fixtures/test_server.h"
#include "http/fetch_scope.h"
#include "lumivardatv/put_file.h"
#include "lumivardatv/work_folder.h"
#include "mediatools/tool_stubs.h"
#include "support/bridge_harness.h"

namespace kestro::lumivardatv {
void register_commands(ipc::CommandTable&);
namespace {

using testing::Reply;
using testing::TestServer;

class LtvPutFile : public ::testing::Test {
 protected:
  // Starts from the options already in use and changes just two things, so the tests still
  // exercise the rest of them. The extra CA lets the server's certificate verify, and without a
  // proxy the loopback requests cannot be diverted by the machine's settings.
  LtvPutFile() {
    http::ClientOptions o = put_client_options();
    o.extra_ca_file = testing::TestPki::shared().ca_file();
    o.proxy_mode = http::ProxyMode::None;
    set_put_client_options_for_tests(o);
  }
  // The override lives outside the fixture, so it would carry over into later tests if it were not
  // cleared.
  ~LtvPutFile() override { set_put_client_options_for_tests(std::nullopt); }

  std::string signed_url(const std::string& path, const std::string& query = "X-Amz-Signature=abc123") const {
    return server_.url(path) + "?" + query;
  }
  // The 7 in the channel marker is the number under which window_->records(7) later finds the
  // progress. With no extra headers the extraHeaders key is left out altogether instead of being
  // sent as null.
  testing::CallResult put(const std::string& url, const std::string& path, json extra = nullptr) {
    json args = {{"url", url}, {"path", path}, {"contentType", "video/mp2t"}, {"onProgress", "__CHANNEL__:7"}};
    if (!extra.is_null()) args["extraHeaders"] = extra;
    return testing::call(table_, "ltv_put_file", args, window_);
  }
  // A file of a package work folder: the only files that go out.
  std::string file_of(const std::string& name, uint64_t size) {
    const std::string p = (package_root() / "v1" / name).string();
    testing::write_file(p, std::string(size, 'k'));
    return p;
  }

  testing::TempDir dir_{true};
  // The test server's HTTPS origin is in the fetch scope, as the object storage is in the shipped one.
  http::ScopedFetchPatterns scope_{{"https://127.0.0.1:*/*"}};
  TestServer server_{TestServer::Scheme::Https};
  ipc::CommandTable table_ = testing::table_with(register_commands);
  std::shared_ptr<testing::FakeWindow> window_ = std::make_shared<testing::FakeWindow>();
};

TEST_F(LtvPutFile, WholeAndStreamedBodiesWithTheirProgress) {
  constexpr uint64_t kMiB = 1024 * 1024;
  struct Case {
    uint64_t size;
    std::vector<uint64_t> progress;
  };
  // Up to and including 32 MiB there is a single report with the full size, even for an empty
  // file. One byte more switches to streaming, with a report every 8 MiB. The full size then shows
  // up twice: once for the last one-byte step and once for the report that closes the upload.
  const std::vector<Case> cases = {
      {0, {0}},
      {32 * kMiB, {32 * kMiB}},
      {32 * kMiB + 1, {8 * kMiB, 16 * kMiB, 24 * kMiB, 32 * kMiB, 32 * kMiB + 1, 32 * kMiB + 1}},
  };
  server_.script("/pkg/file.bin", {Reply::status_only(200)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    server_.clear_requests();
    // A fresh window for each size, since records from the previous upload would otherwise be
    // counted again.
    window_ = std::make_shared<testing::FakeWindow>();
    const std::string path = file_of("file.bin", c.size);
    const auto r = put(signed_url("/pkg/file.bin"), path, {{"x-amz-acl", "private"}, {"Cache-Control", "max-age=60"}});
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value, nullptr);
    const auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "PUT");
    // The query has to arrive unchanged, because the signature is in it.
    EXPECT_EQ(reqs[0].target, "/pkg/file.bin?X-Amz-Signature=abc123");
    EXPECT_EQ(reqs[0].body.size(), c.size);
    // Collects all values under a name, so comparing with a one-element list also proves that the
    // header was not sent twice.
    auto header = [&](const std::string& name) {
      auto range = reqs[0].headers.equal_range(name);
      std::vector<std::string> values;
      for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
      return values;
    };
    EXPECT_EQ(header("content-type"), std::vector<std::string>{"video/mp2t"});
    EXPECT_EQ(header("content-length"), std::vector<std::string>{std::to_string(c.size)});
    EXPECT_EQ(header("x-amz-acl"), std::vector<std::string>{"private"});
    EXPECT_EQ(header("cache-control"), std::vector<std::string>{"max-age=60"});
    // The streamed body is sent with a declared length as well, never in chunks.
    EXPECT_TRUE(header("transfer-encoding").empty());
    std::vector<uint64_t> sent;
    for (const auto& rec : window_->records(7)) {
      EXPECT_EQ(rec["total"], c.size);
      EXPECT_EQ(rec.begin().key(), "sent");
      sent.push_back(rec["sent"]);
    }
    EXPECT_EQ(sent, c.progress);
  }
}

TEST_F(LtvPutFile, AddressChecksComeFirstInOrder) {
  server_.script("/ok", {Reply::status_only(204)});
  const std::string small = file_of("small.ts", 10);
  struct Case {
    std::string url;
    std::string error;  // "" = accepted
  };
  const std::vector<Case> cases = {
      {"not a url", "URL de envio inválida."},
      {"/relative?X-Amz-Signature=1", "URL de envio inválida."},
      {"http://127.0.0.1/ok?X-Amz-Signature=1", "O envio direto exige HTTPS."},
      {"HTTP://127.0.0.1/ok", "O envio direto exige HTTPS."},
      {signed_url("/ok", "X-Amz-Credential=a&X-Amz-Date=b"), "URL de envio sem assinatura."},
      {signed_url("/ok", "X-Amz-SignatureX=1"), "URL de envio sem assinatura."},
      {server_.url("/ok"), "URL de envio sem assinatura."},
      {"https://storage.example.net/ok?X-Amz-Signature=1", "Endereço de envio não permitido."},
      {"https://127.0.0.1.example.net/ok?X-Amz-Signature=1", "Endereço de envio não permitido."},
      {signed_url("/ok", "a=1&x-amz-signature=zz"), ""},
      {signed_url("/ok", "X%2DAmz%2DSignature=zz"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string missing = (package_root() / "v1/nonexistent").string();
    // With a file that does not exist, a bad address still gives the address error, which shows
    // that the file is not opened until the address has passed.
    EXPECT_EQ(put(c.url, missing).error(),
              c.error.empty() ? "Falha ao abrir " + missing + ": No such file or directory (os error 2)" : c.error);
    const auto r = put(c.url, small);
    EXPECT_EQ(r.error(), c.error);
  }
  // Two accepted addresses, each sent once with the small file. The calls with the nonexistent
  // file never reached the server.
  EXPECT_EQ(server_.count("/ok"), 2u);
}

TEST_F(LtvPutFile, RefusalsAndFailures) {
  std::string xml = "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>";
  while (xml.size() < 990) xml += "çã";  // two-byte characters: the cut counts characters
  xml += "</Message></Error>";
  Reply denied = Reply::ok(xml, "application/xml");
  denied.status = 403;
  server_.script("/denied", {denied});
  Reply gone = Reply::ok("");
  gone.status = 500;
  server_.script("/gone", {gone});
  const std::string small = file_of("small.ts", 10);

  const auto r403 = put(signed_url("/denied"), small);
  const std::string prefix = "O storage recusou o envio (HTTP 403). ";
  ASSERT_EQ(r403.error().rfind(prefix, 0), 0u) << r403.error();
  const std::string excerpt = r403.error().substr(prefix.size());
  std::string expected_excerpt;
  size_t chars = 0;
  // Rebuilds the first 300 characters by hand. The opening tags are 62 one-byte characters, which
  // leaves 238 two-byte ones, so the excerpt is 62 + 476 = 538 bytes. Cutting at 300 bytes would
  // give a shorter text.
  for (size_t i = 0; i < xml.size() && chars < 300; ++chars) {
    const size_t len = (static_cast<unsigned char>(xml[i]) >= 0xC0) ? 2 : 1;
    expected_excerpt += xml.substr(i, len);
    i += len;
  }
  EXPECT_EQ(excerpt, expected_excerpt);
  EXPECT_TRUE(window_->records(7).empty());  // no progress on a refusal

  // An empty reply body leaves the message ending in its separator space.
  EXPECT_EQ(put(signed_url("/gone"), small).error(), "O storage recusou o envio (HTTP 500). ");

  // A folder opens but cannot be read.
  const std::string folder = (package_root() / "v1/folder").string();
  std::filesystem::create_directories(folder);
  EXPECT_EQ(put(signed_url("/denied"), folder).error(), "Falha ao ler " + folder + ": Is a directory (os error 21)");

  // A header that would split into two on the wire never leaves.
  server_.clear_requests();
  const auto injected = put(signed_url("/denied"), small, {{"x-note", "a\r\nX-Evil: 1"}});
  EXPECT_EQ(injected.error().rfind("Falha no envio: ", 0), 0u) << injected.error();
  EXPECT_TRUE(server_.requests().empty());

  // Nobody listening.
  const std::string refused = "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/x?X-Amz-Signature=1";
  EXPECT_EQ(put(refused, small).error().rfind("Falha no envio: ", 0), 0u);
}

// Only files of the package work folders go out: a name elsewhere, or one that leads elsewhere
// through a link, sends nothing. Header fields the client writes itself never come from the caller.
TEST_F(LtvPutFile, OnlyPackageFilesGoOutWithTheClientsOwnFraming) {
  server_.script("/ok", {Reply::status_only(200)});
  const std::string inside = file_of("seg.ts", 10);
  const std::string outside = dir_ / "secret.txt";
  testing::write_file(outside, "SECRET");
  std::filesystem::create_symlink(outside, package_root() / "v1/link.ts");
  // Here the last part of the path is an ordinary file and the link is a folder on the way to it,
  // so looking at the last part alone would not catch it.
  std::filesystem::create_directory_symlink(dir_.path(), package_root() / "v1/up");
  const std::string kOutside = "Caminho fora da pasta de trabalho.";
  // Covers a direct path, both kinds of link, climbing with `..`, a system file, a relative path
  // and the root folder itself. They all get the same message, whether or not the target exists.
  const std::vector<std::string> refused = {
      outside,
      (package_root() / "v1/link.ts").string(),
      (package_root() / "v1/up/secret.txt").string(),
      (package_root() / "v1/../../../secret.txt").string(),
      "/proc/self/environ",
      "v1/seg.ts",
      package_root().string(),
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(put(signed_url("/ok"), path).error(), kOutside);
  }
  // A FIFO in the folder opens without waiting and is refused.
  const std::string fifo = (package_root() / "v1/fila.ts").string();
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here, so
  // a blocking open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(put(signed_url("/ok"), fifo).error(), "Falha ao ler " + fifo + ": not a regular file");
  EXPECT_TRUE(server_.requests().empty());

  // The framing headers are dropped and the upload goes on. A Content-Length of 1 taken from the
  // caller would have contradicted the ten-byte body; x-amz-meta-a shows that other headers do
  // pass.
  const auto r = put(signed_url("/ok"), inside,
                     {{"Host", "evil.test"},
                      {"Content-Length", "1"},
                      {"Transfer-Encoding", "chunked"},
                      {"Connection", "close"},
                      {"x-amz-meta-a", "1"}});
  ASSERT_TRUE(r.ok) << r.error();
  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "kkkkkkkkkk");
  const auto host = reqs[0].headers.find("host");
  ASSERT_NE(host, reqs[0].headers.end());
  EXPECT_EQ(host->second.rfind("127.0.0.1:", 0), 0u) << host->second;
  EXPECT_EQ(reqs[0].headers.count("transfer-encoding"), 0u);
  EXPECT_EQ(reqs[0].headers.find("content-length")->second, "10");
  EXPECT_EQ(reqs[0].headers.find("x-amz-meta-a")->second, "1");
  // These are not valid header names and do not equal Host exactly, so a plain name comparison
  // would let them through. The whole upload is refused instead of the header being dropped.
  for (const std::string bad : {"Host ", "Host:", "X A"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(put(signed_url("/ok"), inside, {{bad, "evil.test"}}).error().rfind("Falha no envio: ", 0), 0u);
  }
  // Still the one successful upload from above, so the malformed names sent nothing.
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
}  // namespace kestro::lumivardatv
