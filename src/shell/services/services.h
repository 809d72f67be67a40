#pragma once
// The shell's services. Each one answers the page's "plugin:<name>|<command>" calls that the
// permission check lets through.
#include <vector>

#include "shell/shell.h"

namespace kestro::shell::services {

// The six services of the application, registered in this order.
Service http();
Service opener();
Service dialog();
Service sql();
Service updater();
Service process();

// The shell's own services: window, webview, event, app (and native drag-and-drop events).
std::vector<Service> core();

}  // namespace kestro::shell::services
