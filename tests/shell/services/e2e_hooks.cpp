// Hooks of the end-to-end test build of the application: the fetch scope admits the test's
// loopback servers, a fetch made ready waits unsent as long as the test says, and the updater
// reads its feed, key, version and install folder from the test's environment. The shipped program has none of this.
#include <chrono>
#include <cstdlib>
#include <string>

#include "http/fetch_scope.h"
#include "shell/services/http_fetch.h"
#include "shell/services/updater_core.h"

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

struct E2eHooks {
  E2eHooks() {
    // Loopback addresses on any port, plain http: the test servers.
    static kestro::http::ScopedFetchPatterns loopback({"http://127.0.0.1:*/*"});
    // How long a fetch made ready may wait unsent (the test of its release does not wait minutes).
    if (const char* v = env("KESTRO_E2E_UNSENT_MS"))
      kestro::shell::services::set_unsent_request_bound(std::chrono::milliseconds(std::atoll(v)));
    kestro::shell::services::update::set_config_hook(
        [](kestro::shell::services::update::UpdaterConfig& cfg, kestro::shell::services::update::SelfImage& self) {
          if (const char* v = env("KESTRO_E2E_UPDATER_FEED")) cfg.endpoints = {v};
          if (const char* v = env("KESTRO_E2E_UPDATER_PUBKEY")) cfg.pubkey = v;
          if (const char* v = env("KESTRO_E2E_CURRENT_VERSION")) cfg.current_version = v;
          if (const char* v = env("KESTRO_E2E_INSTALL_DIR")) self.dir = v;
          if (const char* v = env("KESTRO_E2E_EXE_NAME")) self.exe_name = v;
        });
  }
} g_hooks;

}  // namespace
