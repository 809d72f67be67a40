// The opener service: links of the page open in the system's handlers (xdg-open), only within
// the permission set's link patterns. Its start script hands link clicks that would leave the
// page (target "_blank", or Ctrl/Shift held) to open_url.
#include "base/child_process.h"
#include "runtime/runtime.h"
#include "shell/services/http_fetch.h"
#include "shell/services/services.h"

namespace kestro::shell::services {
namespace {

constexpr const char* kClickScript = R"JS((function () {
  var ipc = window.__KESTRO_IPC__;
  if (!ipc || window.__KESTRO_OPENER__) return;
  Object.defineProperty(window, "__KESTRO_OPENER__", { value: true });
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var el = e.target;
    var a = el && el.closest ? el.closest("a") : null;
    if (!a || !a.href) return;
    var url;
    try { url = new URL(a.href, document.baseURI); } catch (err) { return; }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    e.preventDefault();
    ipc.invoke("plugin:opener|open_url", { url: url.href })["catch"](function (err) { console.error("[opener]", err); });
  });
})();
)JS";

}  // namespace

Service opener() {
  Service s;
  s.name = "opener";
  s.start_script = kClickScript;
  s.commands["open_url"] = [](ServiceCall& c) {
    const std::string url = decode_args(c, {{"url", ipc::ArgKind::Text}}).text("url");
    if (!link_url_in_scope(url)) throw std::runtime_error("Not allowed to open url " + url);
    auto respond = c.respond;
    runtime::Runtime::get().spawn_blocking([url, respond] {
      // xdg-open receives the address as one argument; no shell reads it.
      auto r = base::run_child("xdg-open", {url});
      if (r.success()) {
        respond(true, json(nullptr));
      } else if (!r.started) {
        respond(false, json("Failed to open url " + url + ": " + os_error_text(r.spawn_error)));
      } else {
        respond(false, json("Failed to open url " + url + ": xdg-open exited with " + std::to_string(r.exit_code)));
      }
    });
  };
  return s;
}

}  // namespace kestro::shell::services
