#include "app/shell_services.h"

namespace kestro::app {

std::vector<shell::Service> shell_services() {
  std::vector<shell::Service> out;
  for (const char* name : {"http", "opener", "dialog", "sql", "updater", "process"}) {
    shell::Service s;
    s.name = name;
    out.push_back(std::move(s));
  }
  return out;
}

std::shared_ptr<const void> build_permission_set() { return nullptr; }

shell::ServiceGate permission_gate() {
  return [](const shell::ServiceCall& call) -> std::optional<std::string> {
    return "Command " + call.key + " not allowed by ACL";
  };
}

}  // namespace kestro::app
