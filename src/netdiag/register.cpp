#include "app/bridge.h"

namespace kestro::netdiag {

void register_commands(app::CommandTable& table) { (void)table; }

}  // namespace kestro::netdiag
