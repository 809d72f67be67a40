// Extra commands of the end-to-end test build: they exercise the call channel itself.
#include <thread>

#include "app/modules.h"

namespace kestro::app {

void register_extra_commands(CommandTable& t) {
  using K = ArgKind;
  // Sends `count` records {i} on the channel from a worker thread, then answers count.
  t.define({"e2e_emit_records", Mode::Async, {{"count", K::OptCount}, {"onProgress", K::Channel}},
            [](const Args& a, CallContext&) {
              const uint32_t n = a.opt_count("count").value_or(0);
              for (uint32_t i = 0; i < n; ++i) a.channel("onProgress")->send({{"i", i}});
              return json(n);
            },
            {}});
  // Holds the UI thread (a synchronous command runs there) for `ms` milliseconds, as a heavy
  // preview would; calls and answers wait behind it.
  t.define({"e2e_hold_ui", Mode::Sync, {{"ms", K::OptCount}},
            [](const Args& a, CallContext&) {
              std::this_thread::sleep_for(std::chrono::milliseconds(a.opt_count("ms").value_or(0)));
              return json(nullptr);
            },
            {}});
  // Answers `value` from a worker thread after `ms` milliseconds.
  t.define({"e2e_delayed_echo", Mode::Async, {{"value", K::Text}, {"ms", K::OptCount}},
            [](const Args& a, CallContext&) {
              std::this_thread::sleep_for(std::chrono::milliseconds(a.opt_count("ms").value_or(0)));
              return json(a.text("value"));
            },
            {}});
  // Answers from a worker thread after a short pause.
  t.define({"e2e_async_echo", Mode::Async, {{"value", K::Text}},
            [](const Args& a, CallContext&) {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              return json(a.text("value"));
            },
            {}});
}

}  // namespace kestro::app
