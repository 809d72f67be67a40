// The process service: the page ends the application with a code, or restarts it with the same
// arguments.
#include "runtime/runtime.h"
#include "shell/services/services.h"
#include "shell/services/updater_core.h"

namespace kestro::shell::services {

Service process() {
  Service s;
  s.name = "process";
  s.commands["exit"] = [](ServiceCall& c) {
    int code = 0;
    if (c.args.is_object() && c.args.contains("code") && c.args["code"].is_number_integer())
      code = c.args["code"].get<int>();
    c.respond(true, json(nullptr));
    runtime::post_to_ui([code] { Shell::instance().exit(code); });
  };
  s.commands["restart"] = [](ServiceCall& c) {
    const auto self = update::current_image();
    update::start_detached(self.dir / self.exe_name, self.args);
    c.respond(true, json(nullptr));
    runtime::post_to_ui([] { Shell::instance().exit(0); });
  };
  return s;
}

}  // namespace kestro::shell::services
