#include "shell/services/services.h"

namespace kestro::shell::services {

std::vector<Service> core() {
  std::vector<Service> out;
  for (const char* name : {"window", "webview", "event", "app"}) {
    Service s;
    s.name = name;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace kestro::shell::services
