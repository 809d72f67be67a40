#pragma once
// Every native module binds its command bodies into the table here.
#include "ipc/bridge.h"

namespace kestro {
namespace core {
void register_commands(ipc::CommandTable&);
}
namespace files {
void register_commands(ipc::CommandTable&);
}
namespace optimize {
void register_commands(ipc::CommandTable&);
}
namespace secure_store {
void register_commands(ipc::CommandTable&);
}
namespace downloads {
void register_commands(ipc::CommandTable&);
}
namespace netdiag {
void register_commands(ipc::CommandTable&);
}
namespace nas {
void register_commands(ipc::CommandTable&);
}
namespace mediatools {
void register_commands(ipc::CommandTable&);
}
namespace lumivardatv {
void register_commands(ipc::CommandTable&);
}

namespace app {
// The application's table with every module's bodies bound (built once).
const ipc::CommandTable& application_table();
// Hook for a build that adds commands of its own (weak: the application defines none).
void register_extra_commands(ipc::CommandTable& table);
// The handler the shell calls: dispatch over the application's table.
bool invoke_handler(ipc::CommandCall call);
}  // namespace app
}  // namespace kestro
