#include "app/bridge.h"

namespace kestro::files {

void register_commands(app::CommandTable& table) { (void)table; }

}  // namespace kestro::files
