#pragma once
// Every native module binds its command bodies into the table here.
#include "app/bridge.h"

namespace kestro {
namespace core { void register_commands(app::CommandTable&); }
namespace files { void register_commands(app::CommandTable&); }
namespace optimize { void register_commands(app::CommandTable&); }
namespace secure_store { void register_commands(app::CommandTable&); }
namespace net { void register_commands(app::CommandTable&); }
namespace netdiag { void register_commands(app::CommandTable&); }
namespace nas { void register_commands(app::CommandTable&); }
namespace mediatools { void register_commands(app::CommandTable&); }
namespace lumivardatv { void register_commands(app::CommandTable&); }
}  // namespace kestro
