/*
 * Turns constant tables of services, commands and grants into one PermissionSet, then answers from
 * it whether a page's service call may go ahead. services() feeds make_catalogue(), resolve()
 * expands each granted reference through that catalogue into call keys, and make_permission_set()
 * attaches a grant to each key. At call time the gate passes the window's label and the page's
 * origin to check(), which asks access() for matching grants and refuses when there are none. The
 * gate only reads a finished set, so the building must be complete before the set is handed over.
 */
#include "app/permissions.h"

#include <stdexcept>

#include "shell/services/http_fetch.h"

namespace kestro::app {
namespace {

// ---- the shell's services and their commands -------------------------------------------------

struct ServiceDef {
  const char* key;
  // Written with underscores, as in call keys; each one yields an allow- and a deny- permission in
  // the catalogue.
  std::vector<const char*> commands;
  std::vector<const char*> default_members;  // commands whose "allow-" permission the default group lists
};

// The name of the shell-version query of the application-information service.
constexpr const char* kShellVersionCommand = "shell_version";

// Each default member must also stand in its service's command list, because resolve() looks up
// the permission made from that list and throws when it is absent. A command left out of the
// defaults needs a grant of its own: "execute" of sql is reached only through sql:allow-execute.
// The "core" entry is empty because make_catalogue() writes its group directly.
const std::vector<ServiceDef>& services() {
  static const std::vector<ServiceDef> defs = {
      {"core", {}, {}},
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
        "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "supports_multiple_windows", "version", kShellVersionCommand},
       {"version", "name", kShellVersionCommand, "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"core:resources", {"close"}, {"close"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_position", "webview_show", "webview_size"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:window",
       {"activity_name",
        "available_monitors",
        "center",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "maximize",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "request_user_attention",
        "scale_factor",
        "scene_identifier",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unmaximize",
        "unminimize"},
       {"get_all_windows",    "scale_factor",
        "inner_position",     "outer_position",
        "inner_size",         "outer_size",
        "is_fullscreen",      "is_minimized",
        "is_maximized",       "is_focused",
        "is_decorated",       "is_resizable",
        "is_maximizable",     "is_minimizable",
        "is_closable",        "is_visible",
        "is_enabled",         "title",
        "current_monitor",    "primary_monitor",
        "monitor_from_point", "available_monitors",
        "cursor_position",    "theme",
        "is_always_on_top",   "activity_name",
        "scene_identifier",   "internal_toggle_maximize"}},
      {"dialog", {"message", "open", "save"}, {"message", "save", "open"}},
      {"http",
       {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"},
       {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"}},
      {"opener", {"open_path", "open_url", "reveal_item_in_dir"}, {"open_url", "reveal_item_in_dir"}},
      {"process", {"exit", "restart"}, {"exit", "restart"}},
      {"sql", {"close", "execute", "load", "select"}, {"close", "load", "select"}},
      {"updater",
       {"check", "download", "download_and_install", "install"},
       {"check", "download", "install", "download_and_install"}},
  };
  return defs;
}

// Permission identifiers use dashes where commands use underscores: "set_min_size" becomes
// "set-min-size", hence "core:window:allow-set-min-size".
std::string dashed(std::string_view command) {
  std::string s(command);
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

// The command goes into exactly one of the two lists. resolve() reads only the allowed list, so a
// deny- permission can be looked up but adds no key.
Permission simple(const std::string& id, const std::string& command, bool allow) {
  Permission p;
  p.identifier = id;
  (allow ? p.commands_allowed : p.commands_denied).push_back(command);
  return p;
}

// Every service must leave here with a default group, since resolve() dereferences it without
// testing.
PermissionCatalogue make_catalogue() {
  PermissionCatalogue cat;
  for (const auto& def : services()) {
    ServicePermissions sp;
    PermissionGroup group;
    group.identifier = "default";
    const std::string key = def.key;
    if (key == "core") {
      group.members = {"core:path:default",      "core:event:default", "core:window:default",
                       "core:webview:default",   "core:app:default",   "core:image:default",
                       "core:resources:default", "core:menu:default",  "core:tray:default"};
    } else {
      for (const char* c : def.default_members) group.members.push_back("allow-" + dashed(c));
    }
    // This copies the group, so later additions must go to sp.default_group, as in the opener
    // branch; a push to the local would be lost.
    sp.default_group = group;
    for (const char* c : def.commands) {
      const std::string d = dashed(c);
      sp.permissions.emplace("allow-" + d, simple("allow-" + d, c, true));
      sp.permissions.emplace("deny-" + d, simple("deny-" + d, c, false));
    }
    // The two aliases lead to the message command: allow-ask yields the key
    // "plugin:dialog|message", the same as allow-message.
    if (key == "dialog") {
      for (const char* alias : {"ask", "confirm"}) {
        sp.permissions.emplace(std::string("allow-") + alias, simple(std::string("allow-") + alias, "message", true));
        sp.permissions.emplace(std::string("deny-") + alias, simple(std::string("deny-") + alias, "message", false));
      }
    }
    // This permission carries URL values and no command, so resolving it through the group adds no
    // key. The URL values of a grant come from its GrantEntry instead.
    if (key == "opener") {
      Permission p;
      p.identifier = "allow-default-urls";
      p.scope_allow = std::vector<json>{json{{"url", "mailto:*"}}, json{{"url", "tel:*"}}, json{{"url", "http://*"}},
                                        json{{"url", "https://*"}}};
      sp.permissions.emplace(p.identifier, std::move(p));
      sp.default_group->members.push_back("allow-default-urls");
    }
    cat.emplace(key, std::move(sp));
  }
  return cat;
}

// The commands a permission or group reference ("<service>:<id>") reaches, with the service's
// command-key prefix.
void resolve(const PermissionCatalogue& cat, const std::string& ref, std::vector<std::string>& keys) {
  // The service key is everything before the last ":"; "core:default" names the core group.
  const auto colon = ref.rfind(':');
  // A misspelt reference throws while the set is being built, instead of quietly leaving a command
  // without its grant.
  if (colon == std::string::npos) throw std::logic_error("bad permission reference " + ref);
  const std::string service = ref.substr(0, colon), id = ref.substr(colon + 1);
  const auto it = cat.find(service);
  if (it == cat.end()) throw std::logic_error("unknown service in " + ref);
  const ServicePermissions& sp = it->second;
  // Call keys drop the "core:" prefix: "core:window" gives "plugin:window|center", while "http"
  // gives "plugin:http|fetch".
  const std::string plugin = service.rfind("core:", 0) == 0 ? service.substr(5) : service;
  // Groups expand recursively, in member order; a member with a colon is a full reference, a bare
  // one belongs to this service. "core:default" leads to "core:path:default", then to
  // "core:path:allow-resolve-directory", which yields "plugin:path|resolve_directory". The
  // recursion ends because only the core group names other groups, and none of those names it
  // back.
  if (id == "default") {
    for (const auto& member : sp.default_group->members) {
      if (member.find(':') != std::string::npos)
        resolve(cat, member, keys);
      else
        resolve(cat, service + ":" + member, keys);
    }
    return;
  }
  const auto p = sp.permissions.find(id);
  if (p == sp.permissions.end()) throw std::logic_error("unknown permission " + ref);
  for (const auto& c : p->second.commands_allowed) keys.push_back("plugin:" + plugin + "|" + c);
}

json url_values(const std::vector<std::string>& patterns) {
  json out = json::array();
  for (const auto& p : patterns) out.push_back(json{{"url", p}});
  return out;
}

// What the application grants, in order; an entry with URL values gives each command it reaches
// a scope of its own.
struct GrantEntry {
  const char* permission;
  // Null means the grant gets no scope_id. The list isn't owned and must outlive the entry, as the
  // two vectors in make_permission_set() do.
  const std::vector<std::string>* urls = nullptr;
};

}  // namespace

// ---- label patterns --------------------------------------------------------------------------

LabelPattern::LabelPattern(std::string text) : text_(std::move(text)) {
  if (text_.empty()) throw std::invalid_argument("empty window pattern");
}

bool LabelPattern::matches(std::string_view label) const {
  return http::glob_match(text_, label);
}

// ---- the set ---------------------------------------------------------------------------------

PermissionSet make_permission_set() {
  PermissionSet set;
  set.catalogue = make_catalogue();

  const std::vector<std::string> links = link_patterns();
  const std::vector<std::string> fetches = fetch_patterns();
  // What isn't listed here is refused: opener:default is absent, so open_path and
  // reveal_item_in_dir have no grant. Some entries overlap a group, as sql:allow-load does with
  // sql:default; "plugin:sql|load" then gets two grants, and check() needs just one.
  const std::vector<GrantEntry> entries = {
      {"opener:allow-open-url", &links},
      {"core:default"},
      {"core:window:allow-center"},
      {"core:window:allow-close"},
      {"core:window:allow-maximize"},
      {"core:window:allow-minimize"},
      {"core:window:allow-set-focus"},
      {"core:window:allow-set-min-size"},
      {"core:window:allow-set-resizable"},
      {"core:window:allow-set-size"},
      {"core:window:allow-set-title"},
      {"core:window:allow-start-dragging"},
      {"core:window:allow-toggle-maximize"},
      {"core:window:allow-unmaximize"},
      {"core:webview:allow-create-webview-window"},
      {"core:event:default"},
      {"dialog:default"},
      {"http:default", &fetches},
      {"process:default"},
      {"process:allow-restart"},
      {"sql:default"},
      {"sql:allow-execute"},
      {"sql:allow-close"},
      {"sql:allow-load"},
      {"sql:allow-select"},
      {"updater:default"},
      {"updater:allow-check"},
      {"updater:allow-download"},
      {"updater:allow-download-and-install"},
      {"updater:allow-install"},
  };

  // Numbers run per key, not per entry: opener:allow-open-url reaches one key and takes scope 1,
  // then http:default reaches five and takes 2 to 6, each with its own copy of the fetch patterns.
  // Grants without URLs use up no number.
  uint64_t next_scope = 1;
  for (const auto& e : entries) {
    std::vector<std::string> keys;
    resolve(set.catalogue, e.permission, keys);
    for (const auto& key : keys) {
      CommandGrant g;
      // A window with any other label gets none of these grants, so a new kind of window needs a
      // "child-" label or a pattern of its own here.
      g.windows = {LabelPattern("child-*"), LabelPattern("main")};
      g.context = CallOrigin::Local;
      if (e.urls) {
        g.scope_id = next_scope;
        CommandScope scope;
        for (const auto& v : url_values(*e.urls)) scope.allow.push_back(v);
        set.command_scopes.emplace(next_scope, std::move(scope));
        ++next_scope;
      }
      set.allowed_commands[key].push_back(std::move(g));
    }
  }
  return set;
}

// The returned pointers lead into this set's own vectors, so they hold only while the set lives
// and its grants aren't changed.
std::vector<const CommandGrant*> PermissionSet::access(std::string_view key, std::string_view window_label,
                                                       std::string_view webview_label, CallOrigin origin) const {
  std::vector<const CommandGrant*> out;
  const auto it = allowed_commands.find(std::string(key));
  if (it == allowed_commands.end()) return out;
  // A denied key is refused whole, whatever windows or origin its denying grants name, before the
  // origin or labels of its allowing grants are compared.
  if (denied_commands.count(std::string(key))) return out;
  for (const auto& g : it->second) {
    if (g.context != origin) continue;
    // One match is enough, on either the window's or the web view's label. A grant with both lists
    // empty admits nobody.
    bool admitted = false;
    for (const auto& p : g.windows)
      if (p.matches(window_label)) admitted = true;
    for (const auto& p : g.webviews)
      if (p.matches(webview_label)) admitted = true;
    if (admitted) out.push_back(&g);
  }
  return out;
}

const CommandScope* PermissionSet::scope(uint64_t id) const {
  const auto it = command_scopes.find(id);
  return it == command_scopes.end() ? nullptr : &it->second;
}

// The window's label also serves as the web view's label. With the built-in set,
// "plugin:window|set_size" from a local page in "child-2" returns nullopt, while the same call
// from a window labelled "settings" or from a remote page returns the refusal text.
std::optional<std::string> PermissionSet::check(std::string_view key, std::string_view window_label,
                                                CallOrigin origin) const {
  if (access(key, window_label, window_label, origin).empty()) return acl_refusal(key);
  return std::nullopt;
}

// The shared pointer remembers how to destroy the real type, even behind void. The gate casts back
// to const PermissionSet*, so both places must agree on the type.
std::shared_ptr<const void> build_permission_set() {
  return std::static_pointer_cast<const void>(std::make_shared<const PermissionSet>(make_permission_set()));
}

// Calling this has an effect besides returning the gate: the URL checks are installed at once. The
// gate itself judges key, label and origin, not the URL being fetched or opened.
shell::ServiceGate permission_gate() {
  // The HTTP service and the link opener read the set's two URL lists through these checks.
  shell::services::set_url_scopes([](const std::string& url) { return fetch_allowed(url); },
                                  [](const std::string& url) { return link_allowed(url); });
  return [](const shell::ServiceCall& call) -> std::optional<std::string> {
    // Built once, on the first gated call, even if the context holds a set; concurrent first calls
    // wait until it is ready.
    static const PermissionSet builtin = make_permission_set();
    const PermissionSet* set = &builtin;
    if (const auto& held = shell::Shell::instance().context().permissions)
      set = static_cast<const PermissionSet*>(held.get());
    // A call without a window counts as remote with an empty label; since the grants built here
    // are all local, it is refused.
    const bool local = call.window && call.window->is_local_page();
    const std::string label = call.window ? call.window->label() : std::string();
    return set->check(call.key, label, local ? CallOrigin::Local : CallOrigin::Remote);
  };
}

}  // namespace kestro::app
