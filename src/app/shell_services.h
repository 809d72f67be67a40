#pragma once
// The shell's services in their order (http, opener, dialog, sql, updater, process) and the
// permission check in front of every service call.
#include <memory>
#include <vector>

#include "shell/shell.h"

namespace kestro::app {

std::vector<shell::Service> shell_services();
std::shared_ptr<const void> build_permission_set();
shell::ServiceGate permission_gate();

}  // namespace kestro::app
