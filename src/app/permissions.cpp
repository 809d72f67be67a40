#include "app/permissions.h"

namespace kestro::app {

std::shared_ptr<const void> build_permission_set() { return nullptr; }

shell::ServiceGate permission_gate() {
  return [](const shell::ServiceCall& call) -> std::optional<std::string> {
    return "Command " + call.key + " not allowed by ACL";
  };
}

}  // namespace kestro::app
