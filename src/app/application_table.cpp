#include <filesystem>
#include <system_error>

#include "app/modules.h"
#include "base/build_settings.h"
#include "downloads/download_client.h"
#include "ipc/bridge.h"
#include "lumivardatv/put_file.h"

namespace kestro::app {

__attribute__((weak)) void register_extra_commands(CommandTable&) {}

namespace {

// A build for the loopback fakes trusts their test CA (kept in the build folder) in the native
// clients that reach them over HTTPS: video package uploads and downloads. Production builds
// have no such file.
void trust_fakes_ca() {
  const std::filesystem::path ca{std::string(settings::kFakesCaFile)};
  std::error_code ec;
  if (ca.empty() || !std::filesystem::is_regular_file(ca, ec)) return;
  auto put = lumivardatv::put_client_options();
  put.extra_ca_file = ca;
  lumivardatv::set_put_client_options_for_tests(put);
  net::DownloadSettings downloads;
  downloads.extra_ca_file = ca;
  static auto* const kept = new net::ScopedDownloadSettings(std::move(downloads));
  (void)kept;
}

}  // namespace

const CommandTable& application_table() {
  static const CommandTable table = [] {
    CommandTable t = CommandTable::standard();
    core::register_commands(t);
    files::register_commands(t);
    optimize::register_commands(t);
    secure_store::register_commands(t);
    net::register_commands(t);
    netdiag::register_commands(t);
    nas::register_commands(t);
    mediatools::register_commands(t);
    lumivardatv::register_commands(t);
    trust_fakes_ca();
    register_extra_commands(t);
    return t;
  }();
  return table;
}

bool invoke_handler(CommandCall call) {
  return dispatch_command(application_table(), std::move(call));
}

}  // namespace kestro::app
