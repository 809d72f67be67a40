#include "shell/services/services.h"

namespace kestro::shell::services {

Service process() {
  Service s;
  s.name = "process";
  return s;
}

}  // namespace kestro::shell::services
