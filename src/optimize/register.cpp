#include "app/bridge.h"

namespace kestro::optimize {

void register_commands(app::CommandTable& table) { (void)table; }

}  // namespace kestro::optimize
