#pragma once
// The shell's services in their order (http, opener, dialog, sql, updater, process), then the
// shell's own (window, webview, event, app).
#include <vector>

#include "shell/shell.h"

namespace kestro::app {

std::vector<shell::Service> shell_services();

}  // namespace kestro::app
