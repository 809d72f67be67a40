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
#include <vector>

#include "app/bridge.h"
#include "app/config.h"
#include "app/embedded_files.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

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

using ServiceHandler = std::function<void(ServiceCall&)>;
// Decides whether a service call may run; returns the refusal text, or nullopt when allowed.
using ServiceGate = std::function<std::optional<std::string>(const ServiceCall&)>;

struct Service {
  std::string name;
  std::string start_script;  // added to every page before its own code
  std::map<std::string, ServiceHandler> commands;
  std::function<void(Shell&)> init;  // at build; throws to fail the build
};

class Builder {
 public:
  Builder();
  Builder& service(Service s);  // same name again: the earlier one is dropped, the new one appended
  Builder& setup(std::function<void(Shell&)> hook);
  Builder& invoke_handler(std::function<bool(app::CommandCall)> handler);
  Builder& gate(ServiceGate g);
  const std::string& invoke_key() const { return invoke_key_; }
  const std::vector<Service>& services() const { return services_; }

 private:
  friend class Shell;
  std::string invoke_key_;
  std::vector<Service> services_;
  std::function<void(Shell&)> setup_;
  std::function<bool(app::CommandCall)> handler_;
  ServiceGate gate_;
};

class ShellWindow : public app::CallingWindow, public std::enable_shared_from_this<ShellWindow> {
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

  GtkWidget* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  bool alive() const { return alive_.load(); }
  void close();    // asks to close (close-requested hook may cancel)
  void destroy();  // closes without asking
  std::string current_uri() const;
  bool is_local_page() const;  // the view shows our own app:// page

  // The page may keep the window open by cancelling the close request.
  bool close_interceptable = false;
  std::function<bool()> on_close_requested;  // returns true to let it close

 private:
  friend class Shell;
  void build(const app::WindowOptions& opts);
  void flush();

  Shell& shell_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  std::atomic<bool> alive_{true};
  int reload_handlers_ = 0;

  std::mutex qmu_;
  std::vector<std::string> queue_;  // JSON items for the page's deliver function
  bool scheduled_ = false;
};

class Shell {
 public:
  static Shell& instance();

  // Builds the application: GTK, the shared web context and protocols, the services.
  // Throws std::runtime_error with the shell's text when it cannot.
  void build(Builder builder, ApplicationContext context, bool automation);
  [[noreturn]] void run();

  std::shared_ptr<ShellWindow> create_window(const app::WindowOptions& opts);
  std::shared_ptr<ShellWindow> window(const std::string& label) const;
  std::vector<std::shared_ptr<ShellWindow>> windows() const;
  void exit(int code);

  const ApplicationContext& context() const { return context_; }
  WebKitWebContext* web_context() const { return web_context_; }
  const std::string& invoke_key() const { return builder_.invoke_key_; }
  std::string start_scripts() const;
  bool automation() const { return automation_; }

  // Called by windows.
  void handle_message(const std::shared_ptr<ShellWindow>& win, const std::string& text, void* reply_handle);
  void window_destroyed(const std::string& label);

  // Listeners of shell services that want to know when a window appears or goes.
  std::vector<std::function<void(const std::string& label, bool created)>> window_watchers;

 private:
  Shell() = default;
  void on_ready();

  Builder builder_;
  ApplicationContext context_;
  WebKitWebContext* web_context_ = nullptr;
  bool automation_ = false;
  std::map<std::string, std::shared_ptr<ShellWindow>> windows_;
  int exit_code_ = 0;
};

// Escapes JSON for a <script>-free JavaScript literal context (evaluate_javascript input).
std::string js_json(const json& v);

}  // namespace kestro::shell
