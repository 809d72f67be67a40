#include "app/bridge.h"

namespace kestro::mediatools {

void register_commands(app::CommandTable& table) { (void)table; }

}  // namespace kestro::mediatools
