#include "shell/services/services.h"

namespace kestro::shell::services {

Service updater() {
  Service s;
  s.name = "updater";
  return s;
}

}  // namespace kestro::shell::services
