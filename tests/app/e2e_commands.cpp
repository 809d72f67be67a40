// Extra commands of the end-to-end test build: they exercise the call channel itself. The same
// build also trusts the loopback fakes' test CA for package uploads (KESTRO_E2E_CA_FILE) and
// takes the media-tools manifest from them (KESTRO_E2E_TOOLS_MANIFEST, an https address).
#include <cstdlib>
#include <thread>

#include "app/modules.h"
#include "lumivardatv/put_file.h"
#include "mediatools/install.h"
#include "mediatools/url_parts.h"

namespace kestro::app {

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

void configure_video_tools() {
  const char* ca = env("KESTRO_E2E_CA_FILE");
  if (ca) {
    auto put = lumivardatv::put_client_options();
    put.extra_ca_file = ca;
    lumivardatv::set_put_client_options_for_tests(put);
  }
  if (const char* manifest = env("KESTRO_E2E_TOOLS_MANIFEST")) {
    auto s = mediatools::default_install_settings();
    s.manifest_url = manifest;
    if (const auto u = mediatools::parse_url_parts(manifest)) s.tools_host = u->host;
    if (ca) s.client.extra_ca_file = ca;
    mediatools::set_install_settings_for_tests(std::move(s));
  }
}

}  // namespace

void register_extra_commands(CommandTable& t) {
  configure_video_tools();
  using K = ArgKind;
  // Sends `count` records {i} on the channel from a worker thread, then answers count.
  t.define({"e2e_emit_records", Mode::Async, {{"count", K::OptCount}, {"onProgress", K::Channel}},
            [](const Args& a, CallContext&) {
              const uint32_t n = a.opt_count("count").value_or(0);
              for (uint32_t i = 0; i < n; ++i) a.channel("onProgress")->send({{"i", i}});
              return json(n);
            },
            {}});
  // Answers from a worker thread after a short pause.
  t.define({"e2e_async_echo", Mode::Async, {{"value", K::Text}},
            [](const Args& a, CallContext&) {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              return json(a.text("value"));
            },
            {}});
}

}  // namespace kestro::app
