#include "app/bridge.h"

namespace kestro::secure_store {

void register_commands(app::CommandTable& table) { (void)table; }

}  // namespace kestro::secure_store
