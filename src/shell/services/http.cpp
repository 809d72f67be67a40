#include "shell/services/services.h"

namespace kestro::shell::services {

Service http() {
  Service s;
  s.name = "http";
  return s;
}

}  // namespace kestro::shell::services
