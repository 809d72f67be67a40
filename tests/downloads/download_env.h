#pragma once
// A loopback HTTPS server under the real download host names, and download settings that
// trust the test CA and map those names to 127.0.0.1. The host rules stay the shipped ones.
#include <memory>
#include <string>

#include "fixtures/test_pki.h"
#include "fixtures/test_server.h"
#include "downloads/download_client.h"
#include "app/modules.h"
#include "support/bridge_harness.h"

namespace kestro::downloads {

inline const std::vector<std::string> kTestHosts = {"fotos.kestrolumivarda.app", "kestrolumivarda.com.br",
                                                    "cdn.kestrolumivarda.app",   "bucket.amazonaws.com",
                                                    "d1.cloudfront.net",         "evil.example.test"};

struct DownloadEnv {
  testing::TempDir home{true};
  testing::TestServer server{testing::TestServer::Scheme::Https};
  std::unique_ptr<ScopedDownloadSettings> scope;
  ipc::CommandTable table = testing::table_with(register_commands);

  explicit DownloadEnv(std::chrono::milliseconds pause = std::chrono::milliseconds(40)) { configure(pause); }

  void configure(std::chrono::milliseconds pause, uint64_t max_file = uint64_t(1) << 30,
                 uint64_t max_preview = 200ull << 20) {
    DownloadSettings s;
    s.retry_pause = pause;
    s.max_file_bytes = max_file;
    s.max_preview_bytes = max_preview;
    s.extra_ca_file = testing::TestPki::shared().ca_file();
    s.resolve = server.resolve_entries(kTestHosts);
    scope.reset();
    scope = std::make_unique<ScopedDownloadSettings>(std::move(s));
  }

  std::string url(const std::string& path, const std::string& host = "fotos.kestrolumivarda.app") const {
    return server.url(path, host);
  }
};

}  // namespace kestro::downloads
