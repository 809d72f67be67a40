/*
 * Binds no commands: the table stays as it was.
 */
#include "app/bridge.h"

namespace kestro::net {

void register_commands(app::CommandTable& table) { (void)table; }

}  // namespace kestro::net
