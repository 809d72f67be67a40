/*
 * Builds the command table once, on first use, from the standard set plus each module's commands,
 * and dispatches calls through it.
 */
#include "ipc/bridge.h"
#include "app/modules.h"

namespace kestro::app {

// Weak, so a strong definition linked in elsewhere replaces it; otherwise this one adds nothing.
__attribute__((weak)) void register_extra_commands(ipc::CommandTable&) {}

const ipc::CommandTable& application_table() {
  static const ipc::CommandTable table = [] {
    ipc::CommandTable t = ipc::CommandTable::standard();
    core::register_commands(t);
    files::register_commands(t);
    optimize::register_commands(t);
    secure_store::register_commands(t);
    downloads::register_commands(t);
    netdiag::register_commands(t);
    nas::register_commands(t);
    mediatools::register_commands(t);
    lumivardatv::register_commands(t);
    register_extra_commands(t);
    return t;
  }();
  return table;
}

bool invoke_handler(ipc::CommandCall call) {
  return ipc::dispatch_command(application_table(), std::move(call));
}

}  // namespace kestro::app
