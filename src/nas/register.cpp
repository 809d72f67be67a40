#include "app/bridge.h"

namespace kestro::nas {

void register_commands(app::CommandTable& table) { (void)table; }

}  // namespace kestro::nas
