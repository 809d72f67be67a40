#pragma once
// The permission set: which shell-service calls ("plugin:…|…") a window may make.
#include <memory>

#include "shell/shell.h"

namespace kestro::app {

std::shared_ptr<const void> build_permission_set();
// The check the shell runs before every service call.
shell::ServiceGate permission_gate();

}  // namespace kestro::app
