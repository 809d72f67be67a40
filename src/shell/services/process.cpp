// The process service: the page ends the application with a code, or restarts it with the same
// arguments.
#include <cstdint>

#include "runtime/runtime.h"
#include "shell/services/services.h"
#include "shell/services/updater_core.h"

namespace kestro::shell::services {

// Builds the service whose two commands answer the page before they post the exit to the UI
// thread. An exception raised earlier in either handler skips both steps, so the application keeps
// running.
Service process() {
  Service s;
  s.name = "process";
  s.commands["exit"] = [](ServiceCall& c) {
    const auto exit_code = [](const json& v) -> std::any {
      if (v.is_null()) return 0;
      // The range is tested at 64 bits, before the cast to int: 2147483648 is refused here instead
      // of wrapping to a negative code.
      if (!v.is_number_integer() || v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX)
        throw std::runtime_error("expected an exit code");
      return static_cast<int>(v.get<int64_t>());
    };
    const int code = decode_args(c, {{"code", ipc::ArgKind::OptRecord}}, {{"code", exit_code}}).record<int>("code");
    c.respond(true, json(nullptr));
    runtime::post_to_ui([code] { Shell::instance().exit(code); });
  };
  s.commands["restart"] = [](ServiceCall& c) {
    const auto self = update::current_image();
    // Starting comes before the exit is posted, so a throw here leaves this copy running.
    update::start_detached(self.dir / self.exe_name, self.args);
    c.respond(true, json(nullptr));
    runtime::post_to_ui([] { Shell::instance().exit(0); });
  };
  return s;
}

}  // namespace kestro::shell::services
