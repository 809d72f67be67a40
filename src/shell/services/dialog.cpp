#include "shell/services/services.h"

namespace kestro::shell::services {

Service dialog() {
  Service s;
  s.name = "dialog";
  return s;
}

}  // namespace kestro::shell::services
