#include "app/bridge.h"

namespace kestro::lumivardatv {

void register_commands(app::CommandTable& table) { (void)table; }

}  // namespace kestro::lumivardatv
