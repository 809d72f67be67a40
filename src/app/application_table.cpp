#include "ipc/bridge.h"
#include "app/modules.h"

namespace kestro::app {

__attribute__((weak)) void register_extra_commands(CommandTable&) {}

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
    register_extra_commands(t);
    return t;
  }();
  return table;
}

bool invoke_handler(CommandCall call) {
  return dispatch_command(application_table(), std::move(call));
}

}  // namespace kestro::app
