#include "shell/services/services.h"

namespace kestro::shell::services {

Service opener() {
  Service s;
  s.name = "opener";
  return s;
}

}  // namespace kestro::shell::services
