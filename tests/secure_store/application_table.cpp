// The bridge's application table, for these test programs: only the secret commands are bound,
// so the suite does not depend on the other modules.
#include "app/bridge.h"
#include "secure_store/secret_store.h"

namespace kestro::app {

const CommandTable& application_table() {
  static const CommandTable table = [] {
    CommandTable t = CommandTable::standard();
    secure_store::register_commands(t);
    return t;
  }();
  return table;
}

}  // namespace kestro::app
