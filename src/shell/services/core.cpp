// The shell's own services: window control, web-view windows, events between windows and the
// application's information. The services the application has no use for (images, menus,
// paths, resource handles, tray) answer every command with a "not supported" error; so do
// the commands of these services that no page uses. The permission check runs before all of
// them.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <stdexcept>

#include "shell/services/services.h"

namespace kestro::shell::services {
namespace {

// Builds four tables of named command handlers and five that refuse every command, which core()
// returns as one list. Window handlers go through on_window or query: these settle the target with
// target_window, run the GTK call and answer through call.respond. Arguments are read by one-key
// helpers over decode_args, so one command may decode the same call several times. Refusals are
// thrown from any depth before an answer is given, while a handler that returns normally has
// called respond once. No state is kept here between calls: windows, listeners and application
// data are reached through Shell::instance() and call.window.
[[noreturn]] void fail(const std::string& message) {
  throw std::runtime_error(message);
}

// Answers the call itself instead of throwing, which gives it a handler's signature: it is the
// fallback of each service below and also the outcome of internal_toggle_devtools when the
// inspector is turned off.
void not_supported(ServiceCall& call) {
  call.respond(false, json("`" + call.key + "` is not supported by this application"));
}

using K = ipc::ArgKind;

// The kind in the table and the accessor go in pairs: K::Text with text(), K::Bool with boolean(),
// K::Count with count(). A new helper has to keep that pairing.
std::string text_arg(const ServiceCall& call, const char* key) {
  return decode_args(call, {{key, K::Text}}).text(key);
}

bool bool_arg(const ServiceCall& call, const char* key) {
  return decode_args(call, {{key, K::Bool}}).boolean(key);
}

// A size in logical pixels (1 to 100,000; fractions rounded).
std::any size_value(const json& v) {
  if (!v.is_number() || !std::isfinite(v.get<double>())) throw std::runtime_error("expected a number");
  const double d = v.get<double>();
  // The range is checked before rounding, so 0.7 is refused although it would round to 1, and
  // 100000.4 although it would round to 100000. Inside the range 1.5 becomes 2, and the result
  // fits an int.
  if (d < 1 || d > 100000) throw std::runtime_error("out of range");
  // Wrapped in an optional even for a required size, because size_arg asks the record back as
  // std::optional<int> in both cases.
  return std::optional<int>(static_cast<int>(std::lround(d)));
}

// A size; an optional one may be absent or null (none).
std::optional<int> size_arg(const ServiceCall& call, const char* key, bool required) {
  // When required is set, size_value is the whole decoder, so the optional returned holds a
  // number; set_size dereferences it on that ground. Otherwise null decodes to an empty optional,
  // which set_min_size is handed as it is, separately for each side.
  ipc::RecordDecoder decode = size_value;
  if (!required) decode = [](const json& v) { return v.is_null() ? std::any(std::optional<int>()) : size_value(v); };
  const ipc::Args a = decode_args(call, {{key, required ? K::Record : K::OptRecord}}, {{key, decode}});
  return a.record<std::optional<int>>(key);
}

// The window a call acts on: args.label, else the calling window.
std::shared_ptr<ShellWindow> target_window(const ServiceCall& call) {
  std::shared_ptr<ShellWindow> w;
  if (const auto label = decode_args(call, {{"label", K::OptText}}).opt_text("label")) {
    // A label that matches no window ends the call. Falling back to the calling window here would
    // close or resize a window the page did not name.
    w = Shell::instance().window(*label);
    if (!w) fail("window not found");
  } else {
    w = call.window;
  }
  // Both branches meet in this test, so the handlers get a live window that has its GTK widget,
  // and gtk_of, state_of and the others use that widget without testing again.
  if (!w || !w->alive() || !w->gtk_window()) fail("window not found");
  return w;
}

GtkWindow* gtk_of(const std::shared_ptr<ShellWindow>& w) {
  return GTK_WINDOW(w->gtk_window());
}

GdkWindowState state_of(const std::shared_ptr<ShellWindow>& w) {
  GdkWindow* gw = gtk_widget_get_window(w->gtk_window());
  // A widget has no GdkWindow until it is realized. The state then reads as 0, so is_minimized and
  // is_fullscreen answer false.
  return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
}

json labels() {
  json out = json::array();
  // Dead windows are left out here as well, so the page is not offered a label that target_window
  // would refuse.
  for (const auto& w : Shell::instance().windows())
    if (w->alive()) out.push_back(w->label());
  return out;
}

json inner_size(const std::shared_ptr<ShellWindow>& w) {
  int width = 0, height = 0;
  gtk_window_get_size(gtk_of(w), &width, &height);
  // GTK gives sizes in logical pixels, and the answer is in device pixels: an 800 by 600 window at
  // scale factor 2 is reported as 1600 by 1200.
  const int scale = gtk_widget_get_scale_factor(w->gtk_window());
  return json{{"width", width * scale}, {"height", height * scale}};
}

json inner_position(const std::shared_ptr<ShellWindow>& w) {
  int x = 0, y = 0;
  gtk_window_get_position(gtk_of(w), &x, &y);
  const int scale = gtk_widget_get_scale_factor(w->gtk_window());
  return json{{"x", x * scale}, {"y", y * scale}};
}

GdkRectangle frame_of(const std::shared_ptr<ShellWindow>& w) {
  // Zeroed first, so a window that is not realized yet reports a frame of 0 by 0 at 0, 0 instead
  // of stack contents.
  GdkRectangle r{};
  if (GdkWindow* gw = gtk_widget_get_window(w->gtk_window())) gdk_window_get_frame_extents(gw, &r);
  return r;
}

// A handler that acts on the target window and answers null.
ServiceHandler on_window(std::function<void(const std::shared_ptr<ShellWindow>&, ServiceCall&)> fn) {
  return [fn = std::move(fn)](ServiceCall& call) {
    // The handler holds its own shared_ptr, so the ShellWindow object outlives fn even when fn
    // destroys the window. The answer follows fn: if fn throws on a bad argument, no success has
    // been reported.
    auto w = target_window(call);
    fn(w, call);
    call.respond(true, nullptr);
  };
}

// A handler that answers a value read from the target window.
ServiceHandler query(std::function<json(const std::shared_ptr<ShellWindow>&)> fn) {
  // target_window runs inside the call to fn, so a missing window throws before respond is
  // reached.
  return [fn = std::move(fn)](ServiceCall& call) { call.respond(true, fn(target_window(call))); };
}

void toggle_maximize(const std::shared_ptr<ShellWindow>& w, ServiceCall&) {
  // The direction is chosen from the window's present state, not from a remembered one, so it
  // stays right after the user maximizes the window by hand.
  if (gtk_window_is_maximized(gtk_of(w)))
    gtk_window_unmaximize(gtk_of(w));
  else
    gtk_window_maximize(gtk_of(w));
}

Service window_service() {
  Service s;
  s.name = "window";
  // A command missing from the table below ends in this handler, so taking an entry out turns that
  // command into a refusal.
  s.fallback = not_supported;
  auto& c = s.commands;
  c["get_all_windows"] = [](ServiceCall& call) { call.respond(true, labels()); };
  c["center"] = on_window([](auto& w, auto&) { w->center(); });
  c["close"] = on_window([](auto& w, ServiceCall& call) {
    // Without force, or with null or false, the window gets the ordinary close(); only an explicit
    // true goes straight to destroy(), as the destroy command does.
    if (decode_args(call, {{"force", K::OptBool}}).opt_bool("force").value_or(false))
      w->destroy();
    else
      w->close();
  });
  c["destroy"] = on_window([](auto& w, auto&) { w->destroy(); });
  c["minimize"] = on_window([](auto& w, auto&) { gtk_window_iconify(gtk_of(w)); });
  c["unminimize"] = on_window([](auto& w, auto&) { gtk_window_deiconify(gtk_of(w)); });
  c["maximize"] = on_window([](auto& w, auto&) { gtk_window_maximize(gtk_of(w)); });
  c["unmaximize"] = on_window([](auto& w, auto&) { gtk_window_unmaximize(gtk_of(w)); });
  c["toggle_maximize"] = on_window(toggle_maximize);
  c["internal_toggle_maximize"] = on_window(toggle_maximize);
  c["set_focus"] = on_window([](auto& w, auto&) { gtk_window_present(gtk_of(w)); });
  c["set_title"] =
      on_window([](auto& w, ServiceCall& call) { gtk_window_set_title(gtk_of(w), text_arg(call, "value").c_str()); });
  c["set_resizable"] = on_window([](auto& w, ServiceCall& call) { w->set_resizable(bool_arg(call, "value")); });
  // Both sizes are decoded before set_size is entered, so a good width with a bad height leaves
  // the window as it was.
  c["set_size"] = on_window(
      [](auto& w, ServiceCall& call) { w->set_size(*size_arg(call, "width", true), *size_arg(call, "height", true)); });
  c["set_min_size"] = on_window([](auto& w, ServiceCall& call) {
    w->set_min_size(size_arg(call, "width", false), size_arg(call, "height", false));
  });
  c["start_dragging"] = on_window([](auto& w, auto&) { w->start_dragging(); });
  // GTK returns NULL for a window without a title, and the page gets an empty string for it.
  c["title"] =
      query([](auto& w) { return json(gtk_window_get_title(gtk_of(w)) ? gtk_window_get_title(gtk_of(w)) : ""); });
  // gboolean is an int: the comparison with FALSE makes the answer a JSON true or false, where the
  // bare value would be sent as 1 or 0.
  c["is_maximized"] = query([](auto& w) { return json(gtk_window_is_maximized(gtk_of(w)) != FALSE); });
  c["is_minimized"] = query([](auto& w) { return json((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); });
  c["is_fullscreen"] = query([](auto& w) { return json((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0); });
  c["is_focused"] = query([](auto& w) { return json(gtk_window_is_active(gtk_of(w)) != FALSE); });
  c["is_resizable"] = query([](auto& w) { return json(gtk_window_get_resizable(gtk_of(w)) != FALSE); });
  c["is_decorated"] = query([](auto& w) { return json(gtk_window_get_decorated(gtk_of(w)) != FALSE); });
  c["is_visible"] = query([](auto& w) { return json(gtk_widget_get_visible(w->gtk_window()) != FALSE); });
  c["scale_factor"] =
      query([](auto& w) { return json(static_cast<double>(gtk_widget_get_scale_factor(w->gtk_window()))); });
  c["inner_size"] = query(inner_size);
  c["inner_position"] = query(inner_position);
  c["outer_size"] = query([](auto& w) {
    const GdkRectangle r = frame_of(w);
    return json{{"width", r.width}, {"height", r.height}};
  });
  c["outer_position"] = query([](auto& w) {
    const GdkRectangle r = frame_of(w);
    return json{{"x", r.x}, {"y", r.y}};
  });
  return s;
}

// Window options of a new window, from the page's camelCase record.
app::WindowOptions window_options(const json& o) {
  if (!o.is_object()) fail("invalid args `options` for command `create_webview_window`: expected an object");
  app::WindowOptions w;
  w.create = false;
  // The three readers below share one rule: an absent or null option leaves the default standing,
  // and a value of the wrong type is refused with the option's name.
  auto text = [&](const char* k, std::string& out) {
    if (auto it = o.find(k); it != o.end() && !it->is_null()) {
      if (!it->is_string()) fail(std::string("invalid window option `") + k + "`: expected a string");
      out = it->get<std::string>();
    }
  };
  auto number = [&](const char* k) -> std::optional<double> {
    if (auto it = o.find(k); it != o.end() && !it->is_null()) {
      // Written as the negation of the accepted range, so that a NaN, which fails every
      // comparison, is refused too. Unlike size_value this keeps fractions: 800.5 stays 800.5.
      if (!it->is_number() || !(it->get<double>() >= 1 && it->get<double>() <= 100000))
        fail(std::string("invalid window option `") + k + "`: expected a size in pixels");
      return it->get<double>();
    }
    return std::nullopt;
  };
  auto flag = [&](const char* k, bool& out) {
    if (auto it = o.find(k); it != o.end() && !it->is_null()) {
      if (!it->is_boolean()) fail(std::string("invalid window option `") + k + "`: expected a boolean");
      out = it->get<bool>();
    }
  };
  text("label", w.label);
  // Set before the option is read, so a missing or null url opens the index page.
  w.url = "index.html";
  text("url", w.url);
  text("title", w.title);
  if (auto v = number("width")) w.width = *v;
  if (auto v = number("height")) w.height = *v;
  // Assigned even when absent: no minWidth means an empty optional, whereas an absent width keeps
  // the default of WindowOptions.
  w.min_width = number("minWidth");
  w.min_height = number("minHeight");
  flag("center", w.center);
  flag("resizable", w.resizable);
  flag("decorations", w.decorations);
  flag("focus", w.focus);
  flag("visible", w.visible);
  // Only the application's own pages open in a window: a relative address under app://localhost/.
  const auto colon = w.url.find(':');
  if (colon != std::string::npos && w.url.find_first_of("/?#") > colon)
    fail("only the application's own pages can be opened in a window");
  // An address starting with "//" has no scheme but names another host, which the colon test does
  // not catch.
  if (w.url.rfind("//", 0) == 0) fail("only the application's own pages can be opened in a window");
  return w;
}

Service webview_service() {
  Service s;
  s.name = "webview";
  s.fallback = not_supported;
  s.commands["create_webview_window"] = [](ServiceCall& call) {
    // The options' own refusals name the option at fault.
    app::WindowOptions opts = window_options(decode_args(call, {{"options", K::Record}}).record<json>("options"));
    // Reached only when every option was accepted, so a refused record creates no window.
    Shell::instance().create_window(opts);
    call.respond(true, nullptr);
  };
  s.commands["get_all_webviews"] = [](ServiceCall& call) { call.respond(true, labels()); };
  s.commands["webview_size"] = query(inner_size);
  s.commands["webview_position"] = [](ServiceCall& call) {
    // Called for its refusal alone: the position is constant, but an unknown label must still
    // fail.
    target_window(call);
    call.respond(true, json{{"x", 0}, {"y", 0}});  // the view fills its window
  };
  s.commands["internal_toggle_devtools"] = [](ServiceCall& call) {
    auto w = target_window(call);
    WebKitSettings* settings = webkit_web_view_get_settings(w->web_view());
    // The inspector is shown only if the view's settings enable developer extras; otherwise the
    // page gets the same answer as for a command that does not exist here.
    if (!webkit_settings_get_enable_developer_extras(settings)) return not_supported(call);
    webkit_web_inspector_show(webkit_web_view_get_inspector(w->web_view()));
    call.respond(true, nullptr);
  };
  return s;
}

std::string event_arg(const ServiceCall& call) {
  std::string event = text_arg(call, "event");
  if (!valid_event_name(event)) fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  return event;
}

uint32_t id_arg(const ServiceCall& call, const char* key) {
  return decode_args(call, {{key, K::Count}}).count(key);
}

// An event's payload goes to every listener of every window, each a copy of its own: it is kept
// small enough for that.
constexpr size_t kMaxEventPayloadBytes = size_t{16} << 20;

// Bytes of the value as JSON text, near enough; counting stops once past limit.
size_t json_bytes(const json& value, size_t limit) {
  size_t n = 0;
  // An explicit stack instead of recursion, so a deeply nested payload cannot exhaust the thread's
  // call stack. It holds pointers into value, which must stay unchanged during the walk.
  std::vector<const json*> todo{&value};
  // Past the limit the result only says "too large" and is not the full size. Worked through,
  // {"a":[1,"xy"]} counts 2 for the object, 5 for the key, 2 for the array, 2 for its items, 8 for
  // the number and 4 for the string: 23.
  while (!todo.empty() && n <= limit) {
    const json* v = todo.back();
    todo.pop_back();
    if (v->is_string()) {
      n += v->get_ref<const std::string&>().size() + 2;
    } else if (v->is_object()) {
      n += 2;
      for (auto it = v->begin(); it != v->end(); ++it) {
        // The 4 stands for the key's two quotes, the colon and the comma.
        n += it.key().size() + 4;
        todo.push_back(&it.value());
      }
    } else if (v->is_array()) {
      n += 2;
      for (const auto& item : *v) {
        n += 1;
        todo.push_back(&item);
      }
    } else {
      // Numbers, booleans and null count a flat 8, which spares formatting them.
      n += 8;
    }
  }
  return n;
}

json payload_arg(const ServiceCall& call) {
  json payload = decode_args(call, {{"payload", K::OptRecord}}).record<json>("payload");
  // A payload counted at exactly the limit passes. The message shifts the limit back to MiB:
  // 16,777,216 >> 20 is 16.
  if (json_bytes(payload, kMaxEventPayloadBytes) > kMaxEventPayloadBytes)
    fail("invalid args `payload` for command `" + call.command + "`: the payload is larger than " +
         std::to_string(kMaxEventPayloadBytes >> 20) + " MiB");
  return payload;
}

// emit_to's target: a window label, or {label}.
std::any target_label(const json& t) {
  if (t.is_string()) return t.get<std::string>();
  // contains() comes first because operator[] on a const json must not be given a missing key.
  // Both "main" and {"label":"main"} yield the string "main", the type emit_to asks back.
  if (t.is_object() && t.contains("label") && t["label"].is_string()) return t["label"].get<std::string>();
  throw std::runtime_error("expected a window label");
}

Service event_service() {
  Service s;
  s.name = "event";
  s.fallback = not_supported;
  s.commands["listen"] = [](ServiceCall& call) {
    const std::string event = event_arg(call);
    const uint32_t id = id_arg(call, "handler");
    if (!call.window || !call.window->alive()) fail("window not found");
    // The listener belongs to the calling window; a label argument plays no part. The page's own
    // handler number doubles as the event id: it is answered here and comes back to unlisten as
    // eventId.
    call.window->add_listener(event, id);
    call.respond(true, json(id));
  };
  s.commands["unlisten"] = [](ServiceCall& call) {
    // The name is only checked for its form; the id alone selects the listener to remove. A call
    // without a window still succeeds, as there is nothing to remove.
    event_arg(call);
    const uint32_t id = id_arg(call, "eventId");
    if (call.window) call.window->remove_listener(id);
    call.respond(true, nullptr);
  };
  s.commands["emit"] = [](ServiceCall& call) {
    const std::string event = event_arg(call);
    // payload_arg is evaluated before emit is entered, so an oversized payload reaches no
    // listener.
    Shell::instance().emit(event, payload_arg(call));
    call.respond(true, nullptr);
  };
  s.commands["emit_to"] = [](ServiceCall& call) {
    const std::string event = event_arg(call);
    const auto label =
        decode_args(call, {{"target", K::Record}}, {{"target", target_label}}).record<std::string>("target");
    Shell::instance().emit_to(label, event, payload_arg(call));
    call.respond(true, nullptr);
  };
  return s;
}

Service app_service() {
  Service s;
  s.name = "app";
  s.fallback = not_supported;
  s.commands["name"] = [](ServiceCall& call) { call.respond(true, json(Shell::instance().context().package.name)); };
  s.commands["version"] = [](ServiceCall& call) {
    call.respond(true, json(Shell::instance().context().package.version));
  };
  s.commands["identifier"] = [](ServiceCall& call) {
    call.respond(true, json(Shell::instance().context().config.identifier));
  };
  s.commands["shell_version"] = [](ServiceCall& call) {
    // These functions report the WebKitGTK library loaded at run time, not the headers the program
    // was built with.
    call.respond(
        true, json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
                   std::to_string(webkit_get_micro_version())));
  };
  s.commands["supports_multiple_windows"] = [](ServiceCall& call) { call.respond(true, json(true)); };
  return s;
}

// The commands table stays empty, so every call to the service goes to the fallback.
Service unsupported_service(const char* name) {
  Service s;
  s.name = name;
  s.fallback = not_supported;
  return s;
}

}  // namespace

std::vector<Service> core() {
  std::vector<Service> out;
  out.push_back(window_service());
  out.push_back(webview_service());
  out.push_back(event_service());
  out.push_back(app_service());
  for (const char* name : {"image", "menu", "path", "resources", "tray"}) out.push_back(unsupported_service(name));
  return out;
}

}  // namespace kestro::shell::services
