#pragma once
// Our desktop shell on GTK 3 + WebKitGTK 4.1: the application builder and its services, the
// event loop, windows with their web views, the app:// and asset:// protocols, and the page's
// call channel (invoke key, replies, progress records). Every GTK/WebKit call happens on the
// UI thread (the thread that runs the loop).
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/bridge.h"
#include "shell/body_route.h"
#include "shell/config.h"
#include "shell/embedded_files.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace kestro::shell {

class Shell;
class ShellWindow;

// What start-up builds once and hands to the shell.
struct ApplicationContext {
  app::AppConfig config;
  app::PackageInfo package;
  app::DefaultIcon icon;
  std::unique_ptr<app::EmbeddedFileProvider> files;
  std::shared_ptr<const void> permissions;  // the permission set (opaque to the shell core)
};

// A call of a shell service ("plugin:<service>|<command>").
struct ServiceCall {
  std::string key;      // "plugin:event|emit"
  std::string service;  // "event"
  std::string command;  // "emit"
  json args;
  std::vector<uint8_t> bytes;  // raw byte body, when the page sent bytes
  std::shared_ptr<ShellWindow> window;
  std::function<void(bool ok, json value)> respond;
};

// The arguments of a service call, read by the bridge's decoder: the kinds, bounds and English
// refusals of a command's arguments, the refusals naming the service's command. Throws
// std::invalid_argument with the refusal.
// Channel arguments send to the calling window.
ipc::Args decode_args(const ServiceCall& call, const std::vector<ipc::ArgSpec>& specs,
                      std::map<std::string, ipc::RecordDecoder> records = {});

using ServiceHandler = std::function<void(ServiceCall&)>;
// An internal app:// endpoint of a service: called on the UI thread with the request, which the
// handler must finish (now or later, on the UI thread).
using AppRouteHandler = std::function<void(WebKitURISchemeRequest*)>;
// Decides whether a service call may run; returns the refusal text, or nullopt when allowed.
using ServiceGate = std::function<std::optional<std::string>(const ServiceCall&)>;

struct Service {
  std::string name;
  std::string start_script;  // added to every page before its own code
  std::map<std::string, ServiceHandler> commands;
  ServiceHandler fallback;           // a command the map does not hold (none: "not found")
  std::function<void(Shell&)> init;  // at build; throws to fail the build
};

// Events the shell raises for one window; the page listens to them like any other event.
inline constexpr const char* kCloseRequestedEvent = "kestro://close-requested";
inline constexpr const char* kDragDropEvent = "kestro://drag-drop";

// Event names: letters, digits and "-", "/", ":", "_"; not empty.
bool valid_event_name(std::string_view name);
// Window labels: letters, digits and "-", "/", ":", "_"; not empty.
bool valid_window_label(std::string_view label);

class Builder {
 public:
  Builder();
  Builder& service(Service s);  // same name again: the earlier one is dropped, the new one appended
  Builder& setup(std::function<void(Shell&)> hook);
  Builder& invoke_handler(std::function<bool(ipc::CommandCall)> handler);
  Builder& gate(ServiceGate g);
  const std::string& invoke_key() const { return invoke_key_; }
  const std::vector<Service>& services() const { return services_; }

 private:
  friend class Shell;
  std::string invoke_key_;
  std::vector<Service> services_;
  std::function<void(Shell&)> setup_;
  std::function<bool(ipc::CommandCall)> handler_;
  ServiceGate gate_;
};

class ShellWindow : public ipc::CallingWindow, public std::enable_shared_from_this<ShellWindow> {
 public:
  ShellWindow(Shell& shell, const app::WindowOptions& opts);
  ~ShellWindow() override;

  std::string label() const override { return label_; }
  bool deliver_channel(uint32_t id, const json& record) override;
  bool has_own_webview() const override { return true; }
  void install_window_fixes() override;

  // Queues one event for the page's listeners (any thread).
  bool deliver_event(const std::string& name, const json& payload, uint32_t listener_id);
  // Queues a script for the page (any thread); ordered with channel records and events.
  bool queue_script(std::string js);
  // Any thread: runs fn on the UI thread once every record, event and script queued for this
  // window before the call has run in the page. A call's answer goes through here, so the page
  // never sees an answer before the progress records its command sent.
  void after_queued(std::function<void()> fn);

  // The page's event listeners (any thread). A new document starts with none.
  void add_listener(const std::string& event, uint32_t id);
  bool remove_listener(uint32_t id);
  bool has_listener(const std::string& event) const;
  // Delivers an event to this window's listeners of that name; answers how many got it.
  size_t emit(const std::string& event, const json& payload);

  // Window operations (UI thread); sizes in logical pixels.
  void set_size(int width, int height);
  void set_min_size(std::optional<int> width, std::optional<int> height);
  void set_resizable(bool resizable);
  void center();
  void start_dragging();

  GtkWidget* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  bool alive() const { return alive_.load(); }
  // Asks to close: the close-requested hook, then the page's close-request listeners, may keep
  // the window open (the page then closes it itself with destroy when it lets it go).
  void close();
  void destroy();  // closes without asking
  std::string current_uri() const;
  bool is_local_page() const;  // the view shows our own app:// page

  // The page may keep the window open by cancelling the close request.
  bool close_interceptable = false;
  std::function<bool()> on_close_requested;  // returns true to let it close

  // Native drag-and-drop of files onto the view (UI thread).
  struct DragState {
    bool active = false;        // an outside drag of files is over the view
    bool dropping = false;      // dropped; waiting for its data
    double x = 0, y = 0;        // last position, physical pixels
    unsigned leave_source = 0;  // a deferred leave, cancelled by a drop
  };
  DragState drag;

 private:
  friend class Shell;
  void build(const app::WindowOptions& opts);
  void flush();
  bool close_allowed();  // runs the hook and tells the page; false keeps the window
  void apply_size_constraints();
  void connect_drag_and_drop();

  mutable std::mutex lmu_;
  std::map<uint32_t, std::string> listeners_;  // listener id -> event name

  // Size state (UI thread).
  int width_ = 0, height_ = 0;  // last size asked for
  std::optional<int> min_width_, min_height_;
  bool resizable_ = true;
  bool pending_size_ = false;  // asked for a size the window has not taken yet

  Shell& shell_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  std::atomic<bool> alive_{true};
  int reload_handlers_ = 0;

  void delivered(uint64_t upto);  // UI thread: the page has run the first `upto` items

  std::mutex qmu_;
  std::vector<std::string> queue_;  // JSON items for the page's deliver function
  bool scheduled_ = false;
  uint64_t queued_ = 0;  // items ever queued (qmu_)
  // UI thread: items the page has run, and the work waiting for a count of them.
  uint64_t delivered_ = 0;
  std::vector<std::pair<uint64_t, std::function<void()>>> waiting_;
};

class Shell {
 public:
  static Shell& instance();

  // Builds the application: GTK, the shared web context and protocols, the services.
  // Throws std::runtime_error with the shell's text when it cannot.
  void build(Builder builder, ApplicationContext context, bool automation);
  [[noreturn]] void run();

  // Creates and shows a window; throws std::runtime_error when the label is taken or invalid.
  std::shared_ptr<ShellWindow> create_window(const app::WindowOptions& opts);
  std::shared_ptr<ShellWindow> window(const std::string& label) const;
  std::vector<std::shared_ptr<ShellWindow>> windows() const;
  void exit(int code);

  // Events to the page's listeners (any thread): to every window, or to one window's.
  size_t emit(const std::string& event, const json& payload);
  size_t emit_to(const std::string& label, const std::string& event, const json& payload);

  const ApplicationContext& context() const { return context_; }
  WebKitWebContext* web_context() const { return web_context_; }
  const std::string& invoke_key() const { return builder_.invoke_key_; }
  std::string start_scripts() const;
  bool automation() const { return automation_; }

  // Called by windows.
  void handle_message(const std::shared_ptr<ShellWindow>& win, const std::string& text, void* reply_handle);
  void window_destroyed(const std::string& label);

  // Internal app:// endpoints: a request whose path begins with prefix ("/__kestro/http/") goes
  // to handler instead of the embedded files. Register before the first window loads.
  void add_app_route(std::string prefix, AppRouteHandler handler);
  bool route_app_request(WebKitURISchemeRequest* request, const std::string& path);

  // Listeners of shell services that want to know when a window appears or goes.
  std::vector<std::function<void(const std::string& label, bool created)>> window_watchers;

 private:
  Shell() = default;
  void on_ready();

  Builder builder_;
  ApplicationContext context_;
  WebKitWebContext* web_context_ = nullptr;
  bool automation_ = false;
  mutable std::mutex wmu_;  // guards windows_ for readers off the UI thread
  std::map<std::string, std::shared_ptr<ShellWindow>> windows_;
  std::vector<std::pair<std::string, AppRouteHandler>> app_routes_;
  int exit_code_ = 0;
};

// Adds the address through which the page hands raw bytes for a later command (the body store),
// and the page's byte path itself (see body_endpoint.cpp): a web process module hands the bytes
// of a typed array to the shell in a sealed memory file, never as text and never as the body of
// an app:// request. Call once the web context exists.
void add_body_route(Shell& shell);

// An internal address under app://localhost that takes bytes by that path (UI thread): the window
// whose page sent them, the address's path, and the bytes as a sealed file of `size` bytes (its
// contents and size can no longer change; the descriptor is valid during the call only, a
// handler that keeps the file keeps a copy of it). Answers an HTTP-like status and a text, as an
// endpoint would.
using BytesRouteHandler =
    std::function<BytesAnswer(const std::shared_ptr<ShellWindow>&, std::string_view path, int fd, uint64_t size)>;
void add_bytes_route(std::string prefix, BytesRouteHandler handler);

// Escapes JSON for a <script>-free JavaScript literal context (evaluate_javascript input).
std::string js_json(const json& v);

}  // namespace kestro::shell
