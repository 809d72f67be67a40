#include "shell/services/services.h"

namespace kestro::shell::services {

Service sql() {
  Service s;
  s.name = "sql";
  return s;
}

}  // namespace kestro::shell::services
