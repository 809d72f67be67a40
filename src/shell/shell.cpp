/*
 * Runs the desktop shell of a GTK and WebKit application: it prepares the web context, builds
 * windows around a web view, and carries calls and events between page and program. A page message
 * enters handle_message, which checks the invoke key and routes the call to a service or the
 * application handler with a respond callback backed by a ReplyTicket. Records and events travel
 * the other way through queue_script and flush, which batch them into one script. The counters
 * queued_ and delivered_ keep an answer behind whatever was queued before it. Other threads reach
 * the UI thread through on_ui. Shell::build must come before run.
 */
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <unordered_map>

#include "shell/asset_scope.h"
#include "base/paths.h"
#include "runtime/runtime.h"
#include "ipc/body_store.h"
#include "shell/asset_stream.h"
#include "shell/glib_ptr.h"
#include "shell/ipc_script.h"
#include "shell/protocols.h"
#include "shell/z85.h"

namespace kestro::shell {
namespace {

// Runs fn on the UI thread's loop (from any thread).
void on_ui(std::function<void()> fn) {
  // GLib carries a single pointer, so the function lives on the heap until the destroy notify
  // below deletes it. The callback itself must not delete it, or it would be freed twice.
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(data);
        // The caller of this lambda is GLib's C code, which an exception must not unwind through,
        // so a failing task is logged and the loop goes on.
        try {
          (*f)();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "[shell] %s\n", e.what());
        }
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Replies to page calls. Every WebKit object of a call (the reply) is kept and released on the UI
// thread only: the table below lives there. Commands and services, which may run on any thread,
// hold a ReplyTicket instead: a plain number and a flag. An answer travels to the UI thread as
// text. A ticket that goes away unanswered settles its call, so no page promise waits for ever.
//
// The answer goes back as the reply's message text (the page's script reads its envelope from
// it), never as a JavaScript value: WebKit reads a reply value with the JavaScript context it
// keeps for messages, which it drops after a few idle seconds and makes anew. A value made in any
// other context (the one a message arrived in, held through a long call, or one of our own) is
// read across virtual machines there, which corrupted the process's heap under many calls.
struct HeldReply {
  ScriptReplyPtr reply;
};

// Keyed by ReplyTicket::id. An entry lives from hold_reply until settle_reply or release_reply
// takes it out.
std::unordered_map<uint64_t, HeldReply> g_replies;  // UI thread only
uint64_t g_next_reply = 0;                          // UI thread only

// UI thread: answers the held reply (once) and releases its objects.
void settle_reply(uint64_t id, const std::string& envelope) {
  // An unknown id is no error: the reply was already settled or released, and the second attempt
  // does nothing.
  auto it = g_replies.find(id);
  if (it == g_replies.end()) return;
  // The reply is moved out before the erase, so it outlives its table entry and is released when
  // held goes out of scope, after the message is sent.
  HeldReply held = std::move(it->second);
  g_replies.erase(it);
  // Success and failure both take this error-message path; which of the two it was stands in the
  // envelope's "ok" field.
  webkit_script_message_reply_return_error_message(held.reply.get(), envelope.c_str());
}

// Builds the text the page unpacks: envelope(true, 5) gives {"ok":true,"value":5}. Invalid UTF-8
// in a value is replaced instead of making dump throw, so such a value still yields an answer.
std::string envelope(bool ok, const json& value) {
  json env = {{"ok", ok}, {"value", value}};
  return env.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Shared by the copies of a call's respond callback. Whoever first flips answered from false to
// true owns the reply; the destructor runs when the last copy goes and settles the call if nobody
// did.
struct ReplyTicket {
  explicit ReplyTicket(uint64_t i) : id(i) {}
  ReplyTicket(const ReplyTicket&) = delete;
  ReplyTicket& operator=(const ReplyTicket&) = delete;
  ~ReplyTicket() {
    if (answered.exchange(true)) return;
    // The id is copied because the lambda runs on the UI thread after this ticket is gone;
    // capturing this would dangle.
    const uint64_t i = id;
    on_ui([i] { settle_reply(i, envelope(false, json("the call ended without an answer"))); });
  }
  const uint64_t id;
  std::atomic<bool> answered{false};
};

// UI thread: keeps the reply until the call is answered.
std::shared_ptr<ReplyTicket> hold_reply(WebKitScriptMessageReply* reply) {
  // Counting starts at 1 and an id is not handed out twice, so a late settle cannot hit the reply
  // of another call.
  const uint64_t id = ++g_next_reply;
  g_replies.emplace(id, HeldReply{ScriptReplyPtr(webkit_script_message_reply_ref(reply))});
  return std::make_shared<ReplyTicket>(id);
}

// UI thread: takes the reply out of the table without answering it.
ScriptReplyPtr release_reply(ReplyTicket& t) {
  // Setting the flag first keeps the ticket's destructor from posting an answer for a reply that
  // has left the table.
  t.answered = true;
  auto it = g_replies.find(t.id);
  if (it == g_replies.end()) return nullptr;
  ScriptReplyPtr reply = std::move(it->second.reply);
  g_replies.erase(it);
  return reply;
}

// Any thread: answers once; the value becomes text here and a JavaScript value on the UI thread.
void answer(const std::shared_ptr<ReplyTicket>& t, bool ok, const json& value) {
  // The exchange is atomic, so when two threads answer together one wins and the other's value is
  // dropped.
  if (t->answered.exchange(true)) return;
  on_ui([id = t->id, text = envelope(ok, value)] { settle_reply(id, text); });
}

// As above, for a call of this window: the answer follows every record and event queued for the
// window before it (a command's last progress records, above all), on the same path's heels.
void answer_after_queued(const std::shared_ptr<ReplyTicket>& t, const std::weak_ptr<ShellWindow>& window, bool ok,
                         const json& value) {
  // The window is tried before the flag is taken, because answer() takes the flag itself. With the
  // flag already set here, answer() would return at once and the page would get nothing.
  auto win = window.lock();
  if (!win) return answer(t, ok, value);
  if (t->answered.exchange(true)) return;
  win->after_queued([id = t->id, text = envelope(ok, value)] { settle_reply(id, text); });
}

// Calls that carried a wrong key are dropped: their replies are held (bounded) and never used.
std::deque<ScriptReplyPtr> g_dropped;  // UI thread only
void drop_reply(ScriptReplyPtr reply) {
  if (!reply) return;
  g_dropped.push_back(std::move(reply));
  // The 257th dropped reply pushes out the oldest, so repeated wrong-key calls hold at most 256
  // replies.
  if (g_dropped.size() > 256) g_dropped.pop_front();
}

// Registered routes are asked first and take over finishing the request; a path that none of them
// claims is served from the application's files with the configured content security policy.
void app_scheme(WebKitURISchemeRequest* request, gpointer) {
  Shell& shell = Shell::instance();
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (shell.route_app_request(request, path ? path : "")) return;
  finish_scheme_request(request, serve_app(*shell.context().files, path ? path : "", shell.context().config.csp));
}

void asset_scheme(WebKitURISchemeRequest* request, gpointer) {
  answer_asset_request(request);
}

}  // namespace

namespace {
// ASCII only: a byte of a multi-byte UTF-8 character fails every range here, so accented names are
// refused.
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == ':' || c == '_';
}
}  // namespace

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!name_char(c)) return false;
  return true;
}

bool valid_window_label(std::string_view label) {
  return valid_event_name(label);
}

// Turns a value into text that can be pasted straight into script source. In JSON the two
// separators can occur only inside strings, so replacing them with escapes leaves the value
// unchanged.
std::string js_json(const json& v) {
  std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
  // U+2028/2029 are line terminators in older JavaScript string literals.
  for (size_t pos = 0; (pos = s.find("\xe2\x80\xa8", pos)) != std::string::npos;) s.replace(pos, 3, "\\u2028");
  // pos stays at the start of the inserted escape, which is plain ASCII and cannot match again, so
  // the search moves on and ends.
  for (size_t pos = 0; (pos = s.find("\xe2\x80\xa9", pos)) != std::string::npos;) s.replace(pos, 3, "\\u2029");
  return s;
}

// ---------------------------------------------------------------------------------------
// Builder

Builder::Builder() : invoke_key_(make_invoke_key()) {
  // Until invoke_handler replaces it, this default reports each command as unknown, and
  // handle_message then answers with the not-found message.
  handler_ = [](ipc::CommandCall) { return false; };
}

Builder& Builder::service(Service s) {
  // A service registered again under the same name replaces the earlier one and moves to the end,
  // which also moves its start script and its init call to the end.
  std::erase_if(services_, [&](const Service& e) { return e.name == s.name; });
  services_.push_back(std::move(s));
  return *this;
}
Builder& Builder::setup(std::function<void(Shell&)> hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(std::function<bool(ipc::CommandCall)> handler) {
  handler_ = std::move(handler);
  return *this;
}
// With a gate set, handle_message leaves the decision on service calls to it; without one, they
// are accepted from the application's own page only.
Builder& Builder::gate(ServiceGate g) {
  gate_ = std::move(g);
  return *this;
}

// ---------------------------------------------------------------------------------------
// Windows

ShellWindow::ShellWindow(Shell& shell, const app::WindowOptions& opts) : shell_(shell), label_(opts.label) {}

ShellWindow::~ShellWindow() = default;

// Must run on an object already owned by a shared_ptr, since the signal handlers take
// weak_from_this(); create_window sees to that. The load is started last, when the scripts,
// message handler and policy check are in place.
void ShellWindow::build(const app::WindowOptions& o) {
  width_ = static_cast<int>(o.width);
  height_ = static_cast<int>(o.height);
  resizable_ = o.resizable;
  if (o.min_width) min_width_ = static_cast<int>(*o.min_width);
  if (o.min_height) min_height_ = static_cast<int>(*o.min_height);
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), o.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window_), o.decorations);
  gtk_window_set_resizable(GTK_WINDOW(window_), o.resizable);
  const int w = static_cast<int>(o.width), h = static_cast<int>(o.height);
  gtk_window_set_default_size(GTK_WINDOW(window_), w, h);
  // GTK sizes a non-resizable window by its size request rather than its default size, so the
  // request carries the dimensions here.
  if (!o.resizable) gtk_widget_set_size_request(window_, w, h);
  if (o.min_width || o.min_height) {
    GdkGeometry g{};
    // The one hint flag covers both dimensions, so a minimum that was not given is passed as 0,
    // which means no limit on that side.
    g.min_width = static_cast<int>(o.min_width.value_or(0));
    g.min_height = static_cast<int>(o.min_height.value_or(0));
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (o.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (o.x && o.y) gtk_window_move(GTK_WINDOW(window_), static_cast<int>(*o.x), static_cast<int>(*o.y));
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), o.skip_taskbar);
  gtk_window_set_keep_above(GTK_WINDOW(window_), o.always_on_top);

  const auto& icon = shell_.context().icon;
  if (!icon.rgba.empty()) {
    // The pixbuf wraps the bytes without copying them and has no destroy callback, so the icon
    // data in the context must outlive it. The row stride is width * 4, one byte each for red,
    // green, blue and alpha: a 32-pixel row takes 128 bytes.
    auto pb = adopt(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                             static_cast<int>(icon.width), static_cast<int>(icon.height),
                                             static_cast<int>(icon.width * 4), nullptr, nullptr));
    gtk_window_set_icon(GTK_WINDOW(window_), pb.get());
  }

  auto ucm = adopt(webkit_user_content_manager_new());  // the view takes its own reference below
  ucm_ = ucm.get();
  // Injected into the top frame only, so frames nested in the page do not receive this script with
  // its invoke key, and at document start, so it is there before the page's own scripts run.
  UserScriptPtr script(webkit_user_script_new(shell_.start_scripts().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(ucm_, script.get());
  // The page learns its own window's label.
  const std::string label_script =
      "Object.defineProperty(window,\"__KESTRO_WINDOW__\",{value:Object.freeze({label:" + js_json(label_) +
      "}),writable:false,configurable:false});";
  // The manager holds its own reference to the first script, so this handle can be reused. The
  // label passes through js_json, which adds the quotes the script text needs.
  script.reset(webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(ucm_, script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, "kestro_ipc", nullptr);

  // The closure owns this heap-allocated weak pointer and deletes it when the handler is
  // disconnected. Being weak, it does not keep the window object alive, and the callback has to
  // lock it first.
  auto* weak = new std::weak_ptr<ShellWindow>(weak_from_this());
  g_signal_connect_data(
      ucm_, "script-message-with-reply-received::kestro_ipc",
      G_CALLBACK(
          +[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
            auto self = static_cast<std::weak_ptr<ShellWindow>*>(data)->lock();
            // Only string messages are taken; FALSE tells WebKit that the message was not handled
            // here, and no ticket is made for it.
            if (!self || !jsc_value_is_string(value)) return FALSE;
            GMallocPtr<char> text(jsc_value_to_string(value));
            auto ticket = hold_reply(reply);
            // The ticket goes across as an untyped pointer to this local shared_ptr. It is valid
            // for the length of the call, so handle_message copies it before doing anything else.
            self->shell_.handle_message(self, text.get(), &ticket);
            return TRUE;
          }),
      weak, [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<ShellWindow>*>(data); }, GConnectFlags(0));

  // The context, content manager and automation flag can be given only at construction, hence
  // g_object_new with properties. From here on the view's reference keeps ucm_ valid; the local
  // one ends with this function.
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context(), "user-content-manager",
                                   ucm_, "is-controlled-by-automation", shell_.automation() ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("KESTRO_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("KESTRO_CONSOLE") != nullptr);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

  // Only our own page may be shown in a window; other navigations are refused. A blank frame
  // is let through only until the first page commits: after that a page (a meta refresh, a
  // script) must not blank its window.
  g_signal_connect(
      view_, "decide-policy",
      G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     gpointer) -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
            type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
          auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
          WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
          WebKitURIRequest* req = webkit_navigation_action_get_request(action);
          const char* uri = webkit_uri_request_get_uri(req);
          // The load-changed handler below sets this mark on the view at the first commit, and it
          // is not cleared by later loads.
          const bool loaded = g_object_get_data(G_OBJECT(view), "kestro-page-committed") != nullptr;
          // Requests for a new window are refused whatever their address; for ordinary navigations
          // navigation_allowed decides from the address and whether a page has been shown.
          if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !navigation_allowed(uri ? uri : "", loaded)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
          }
        }
        return FALSE;
      }),
      nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED)
                       g_object_set_data(G_OBJECT(view), "kestro-page-committed", GINT_TO_POINTER(1));
                   }),
                   nullptr);
  auto* weak2 = new std::weak_ptr<ShellWindow>(weak_from_this());
  g_signal_connect_data(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
        auto self = static_cast<std::weak_ptr<ShellWindow>*>(data)->lock();
        if (!self) return;
        // The count is zero until install_window_fixes has run, and then a failed web process is
        // not followed by a reload.
        for (int i = 0; i < self->reload_handlers_; ++i) webkit_web_view_reload(view);
      }),
      weak2, [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<ShellWindow>*>(data); }, GConnectFlags(0));
  auto* weak4 = new std::weak_ptr<ShellWindow>(weak_from_this());
  g_signal_connect_data(
      view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        // Listener ids belong to the script of the page that is going away. Dropping them when a
        // load starts keeps events from going to ids the new page does not know, and keeps
        // close_allowed from waiting on a listener that no longer exists.
        if (event != WEBKIT_LOAD_STARTED) return;
        auto self = static_cast<std::weak_ptr<ShellWindow>*>(data)->lock();
        if (!self) return;
        std::lock_guard lock(self->lmu_);
        self->listeners_.clear();
      }),
      weak4, [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<ShellWindow>*>(data); }, GConnectFlags(0));
  // Raised when the page's script closes its window. Destroying the widget does not emit
  // delete-event, so close_allowed is not asked on this path.
  g_signal_connect(view_, "close",
                   G_CALLBACK(+[](WebKitWebView*, gpointer win) { gtk_widget_destroy(GTK_WIDGET(win)); }), window_);
  // Returning null means that no view is created for a page's request to open another one.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  connect_drag_and_drop();
  // GTK has now reported a real geometry, so center() may read the size from the window again. The
  // handler gets a bare this pointer, which window_destroyed disconnects.
  g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<ShellWindow*>(data)->pending_size_ = false;
                     return FALSE;
                   }),
                   this);

  auto* weak3 = new std::weak_ptr<ShellWindow>(weak_from_this());
  g_signal_connect_data(
      window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        auto self = static_cast<std::weak_ptr<ShellWindow>*>(data)->lock();
        if (self && !self->close_allowed()) return TRUE;  // kept open
        return FALSE;
      }),
      weak3, [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<ShellWindow>*>(data); }, GConnectFlags(0));
  // The handler carries its own copy of the label instead of a window pointer; window_destroyed
  // finds the object by that label and does nothing if it is already gone.
  auto* label = new std::string(label_);
  g_signal_connect_data(
      window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        Shell::instance().window_destroyed(*static_cast<std::string*>(data));
      }),
      label, [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));

  const std::string url =
      "app://localhost/" + (o.url.empty() ? std::string("index.html") : (o.url[0] == '/' ? o.url.substr(1) : o.url));
  webkit_web_view_load_uri(view_, url.c_str());
  if (o.visible) {
    gtk_widget_show_all(window_);
    if (o.focus) gtk_window_present(GTK_WINDOW(window_));
  }
}

// Adds one record to the next batch, from any thread. False means the window is gone and the item
// was not queued, which emit uses for its count.
bool ShellWindow::queue_script(std::string item) {
  if (!alive_) return false;
  bool schedule = false;
  {
    std::lock_guard lock(qmu_);
    queue_.push_back(std::move(item));
    // Counts items over the window's whole life and is not reset by flush, so a value read from it
    // marks a position in the stream.
    ++queued_;
    // The first item of a batch schedules the flush and later ones join it: three quick calls give
    // one posted flush carrying three items.
    if (!scheduled_) scheduled_ = schedule = true;
  }
  if (schedule) {
    auto weak = weak_from_this();
    on_ui([weak] {
      if (auto self = weak.lock()) self->flush();
    });
  }
  return true;
}

// Channel 7 with the record {"n":1} is queued as {"c":7,"r":{"n":1}}. The "c" key sets it apart
// from an event, which has "l", "e" and "p".
bool ShellWindow::deliver_channel(uint32_t id, const json& record) {
  return queue_script("{\"c\":" + std::to_string(id) + ",\"r\":" + js_json(record) + "}");
}

bool ShellWindow::deliver_event(const std::string& name, const json& payload, uint32_t listener_id) {
  return queue_script("{\"l\":" + std::to_string(listener_id) + ",\"e\":" + js_json(name) +
                      ",\"p\":" + js_json(payload) + "}");
}

// Runs fn on the UI thread once everything queued up to now has been delivered. With queued_ at 5
// and delivered_ at 3, fn waits until a batch reports 5 or more; items queued later do not hold it
// back.
void ShellWindow::after_queued(std::function<void()> fn) {
  uint64_t mark;
  {
    std::lock_guard lock(qmu_);
    mark = queued_;
  }
  // The comparison is made on the UI thread because delivered_ and waiting_ are used there without
  // a lock.
  on_ui([weak = weak_from_this(), mark, fn = std::move(fn)]() mutable {
    auto self = weak.lock();
    // With the window object gone nothing can advance the mark any more, so fn runs at once;
    // otherwise the reply it settles would stay open.
    if (!self || self->delivered_ >= mark) {
      fn();
      return;
    }
    self->waiting_.emplace_back(mark, std::move(fn));
  });
}

void ShellWindow::delivered(uint64_t upto) {
  // The mark only moves forward, so a smaller value reported late cannot undo progress or the
  // final UINT64_MAX set by window_destroyed.
  if (upto > delivered_) delivered_ = upto;
  // Marks are taken on several threads, so the list is not sorted: pick out what is due.
  std::vector<std::function<void()>> due;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (it->first <= delivered_) {
      due.push_back(std::move(it->second));
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  // The callbacks run after the scan, when no iterator into waiting_ is in use, so one that
  // changes the list does no harm.
  for (auto& fn : due) fn();
}

void ShellWindow::flush() {
  std::vector<std::string> items;
  uint64_t upto;
  {
    std::lock_guard lock(qmu_);
    // Items, flag and counter are taken under one lock, so upto covers exactly the items swapped
    // out and those before them. With 7 sent earlier and 3 in the queue, upto is 10; an item
    // arriving after the lock schedules a new flush.
    items.swap(queue_);
    scheduled_ = false;
    upto = queued_;
  }
  if (items.empty()) return;
  // The items are lost with the page, yet they count as delivered so that answers waiting behind
  // them still go out.
  if (!alive_ || !view_) {
    delivered(upto);
    return;
  }
  // The && guard turns the batch into a no-op on a page that lacks the bridge object, instead of a
  // script error.
  std::string js = "window.__KESTRO_IPC__&&window.__KESTRO_IPC__.__deliver([";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) js += ',';
    js += items[i];
  }
  js += "]);";
  // The batch counts as delivered when the page has run it (or can no longer run it: the view
  // went away or its process ended); answers waiting for it go out then.
  struct Batch {
    std::weak_ptr<ShellWindow> window;
    uint64_t upto;
  };
  webkit_web_view_evaluate_javascript(
      view_, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes back ownership of the Batch, so it is freed on every path, including when the
        // window has gone.
        std::unique_ptr<Batch> batch(static_cast<Batch*>(data));
        GError* error = nullptr;
        // The finish call is needed to collect the result and the error. Both are discarded,
        // because a failed run counts as delivered too.
        adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
        g_clear_error(&error);
        if (auto self = batch->window.lock()) self->delivered(batch->upto);
      },
      new Batch{weak_from_this(), upto});
}

void ShellWindow::install_window_fixes() {
  // Reload the page when its web process fails (once more per installation), and bring an
  // undecorated window back from the minimised state when it is activated.
  ++reload_handlers_;
  // The counter rises with every installation, but the focus handler is connected for the first
  // one only, so a window is not deiconified several times per focus.
  if (window_ && reload_handlers_ == 1) {
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                       GdkWindow* gw = gtk_widget_get_window(w);
                       if (gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED))
                         gtk_window_deiconify(GTK_WINDOW(w));
                       return FALSE;
                     }),
                     nullptr);
  }
}

// ---------------------------------------------------------------------------------------
// Files dragged from outside onto the view. The page never reads dropped files itself: it gets
// enter/over/leave/drop events with absolute paths and the position in physical pixels.
// Drags that start inside the page (or carry no file list) stay with the web view.

namespace {

constexpr const char* kUriList = "text/uri-list";

// Decides from the offered target types alone, since the file list itself is not fetched until the
// drop. A source widget exists only when the drag began in this same program.
bool outside_file_drag(GtkWidget* widget, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // a drag of our own
  (void)widget;
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next) {
    GMallocPtr<gchar> name(gdk_atom_name(GDK_POINTER_TO_ATOM(l->data)));
    const bool uris = name && g_str_equal(name.get(), kUriList);
    if (uris) return true;
  }
  return false;
}

json position_json(double x, double y) {
  return json{{"x", x}, {"y", y}};
}

// Handlers receive a pointer that does not keep the window alive. This holds because
// window_destroyed disconnects them by this same pointer before it lets go of the window.
ShellWindow* window_of(gpointer data) {
  return static_cast<ShellWindow*>(data);
}

}  // namespace

void ShellWindow::connect_drag_and_drop() {
  GtkWidget* view = GTK_WIDGET(view_);
  g_signal_connect(
      view, "drag-motion",
      G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                     gpointer data) -> gboolean {
        ShellWindow* self = window_of(data);
        // The offered types are examined when a drag arrives; while it is active, later motions
        // skip the test. FALSE leaves the drag to the web view's own handling.
        if (!self->drag.active && !outside_file_drag(widget, context)) return FALSE;
        const int scale = gtk_widget_get_scale_factor(widget);
        // GTK reports logical pixels: at scale factor 2 the point (100, 40) is sent to the page as
        // (200, 80).
        self->drag.x = x * scale;
        self->drag.y = y * scale;
        // Tells the drag source that a copy would be accepted here; without this status no drop
        // would follow.
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        if (self->drag.leave_source) {  // back over the view before the leave went out
          g_source_remove(self->drag.leave_source);
          self->drag.leave_source = 0;
        }
        if (!self->drag.active) {
          self->drag.active = true;
          // The paths are still unknown at this stage, so "enter" carries an empty list; "drop"
          // brings the real one.
          self->emit(kDragDropEvent, json{{"type", "enter"},
                                          {"paths", json::array()},
                                          {"position", position_json(self->drag.x, self->drag.y)}});
        } else {
          self->emit(kDragDropEvent, json{{"type", "over"}, {"position", position_json(self->drag.x, self->drag.y)}});
        }
        return TRUE;
      }),
      this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
                     ShellWindow* self = window_of(data);
                     if (!self->drag.active) return;
                     // The web view was not shown the motion of this drag, so it is not shown the
                     // leave either.
                     g_signal_stop_emission_by_name(widget, "drag-leave");
                     // A drop comes right after a leave; the leave goes out only when no drop follows.
                     if (self->drag.leave_source) g_source_remove(self->drag.leave_source);
                     auto* weak = new std::weak_ptr<ShellWindow>(self->weak_from_this());
                     // The timer gives a drop 50 ms to arrive and cancel it. The weak pointer is
                     // deleted by the destroy notify, which also runs when g_source_remove cancels
                     // the timer.
                     self->drag.leave_source = g_timeout_add_full(
                         G_PRIORITY_DEFAULT, 50,
                         [](gpointer d) -> gboolean {
                           auto me = static_cast<std::weak_ptr<ShellWindow>*>(d)->lock();
                           if (!me) return G_SOURCE_REMOVE;
                           // Cleared first because this source ends on return; a stale id would
                           // later be passed to g_source_remove.
                           me->drag.leave_source = 0;
                           if (me->drag.active && !me->drag.dropping) {
                             me->drag.active = false;
                             me->emit(kDragDropEvent, json{{"type", "leave"}});
                           }
                           return G_SOURCE_REMOVE;
                         },
                         weak, [](gpointer d) { delete static_cast<std::weak_ptr<ShellWindow>*>(d); });
                   }),
                   this);
  g_signal_connect(view, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                  gpointer data) -> gboolean {
                     ShellWindow* self = window_of(data);
                     if (!self->drag.active && !outside_file_drag(widget, context)) return FALSE;
                     // GTK sends the leave before the drop, so a pending timer is normal here and
                     // must go, or the page could be told of a leave in the middle of a drop.
                     if (self->drag.leave_source) {
                       g_source_remove(self->drag.leave_source);
                       self->drag.leave_source = 0;
                     }
                     const int scale = gtk_widget_get_scale_factor(widget);
                     self->drag.active = true;
                     // Marks the next drag-data-received as ours and holds back the leave event.
                     // The data is requested below and arrives later in that handler.
                     self->drag.dropping = true;
                     self->drag.x = x * scale;
                     self->drag.y = y * scale;
                     gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* sel, guint,
                                  guint time, gpointer data) {
                     ShellWindow* self = window_of(data);
                     // Data that the web view asked for on its own account passes through
                     // untouched.
                     if (!self->drag.dropping) return;
                     g_signal_stop_emission_by_name(widget, "drag-data-received");
                     json paths = json::array();
                     if (gchar** uris = sel ? gtk_selection_data_get_uris(sel) : nullptr) {
                       for (gchar** u = uris; *u; ++u) {
                         GMallocPtr<gchar> path(g_filename_from_uri(*u, nullptr, nullptr));
                         if (path && *path) paths.push_back(std::string(path.get()));
                       }
                       g_strfreev(uris);
                     }
                     // Success is reported only if at least one path was found, and the FALSE
                     // after it tells the source not to delete its data, as fits a copy.
                     gtk_drag_finish(context, !paths.empty(), FALSE, time);
                     self->drag.active = false;
                     self->drag.dropping = false;
                     self->emit(kDragDropEvent, json{{"type", "drop"},
                                                     {"paths", std::move(paths)},
                                                     {"position", position_json(self->drag.x, self->drag.y)}});
                   }),
                   this);
}

// The native hook is asked first and can refuse without the page hearing of it. If the page
// listens, it is sent the event and this attempt is refused, which leaves the closing to the page;
// with neither objecting the window may go.
bool ShellWindow::close_allowed() {
  if (on_close_requested && !on_close_requested()) return false;
  if (has_listener(kCloseRequestedEvent)) {
    emit(kCloseRequestedEvent, nullptr);
    return false;
  }
  return true;
}

// The polite way to close, subject to close_allowed; destroy() goes ahead without asking. Both end
// in the widget's destroy signal, which leads to window_destroyed.
void ShellWindow::close() {
  if (!window_ || !alive_) return;
  if (!close_allowed()) return;
  gtk_widget_destroy(window_);
}

void ShellWindow::add_listener(const std::string& event, uint32_t id) {
  std::lock_guard lock(lmu_);
  listeners_[id] = event;
}

bool ShellWindow::remove_listener(uint32_t id) {
  std::lock_guard lock(lmu_);
  return listeners_.erase(id) > 0;
}

bool ShellWindow::has_listener(const std::string& event) const {
  std::lock_guard lock(lmu_);
  for (const auto& [id, name] : listeners_)
    if (name == event) return true;
  return false;
}

// Queues the event once per matching listener and answers how many were queued, not how many the
// page has run. The ids are copied first so that lmu_ is not held while queue_script takes qmu_.
size_t ShellWindow::emit(const std::string& event, const json& payload) {
  std::vector<uint32_t> ids;
  {
    std::lock_guard lock(lmu_);
    for (const auto& [id, name] : listeners_)
      if (name == event) ids.push_back(id);
  }
  size_t n = 0;
  for (uint32_t id : ids)
    if (deliver_event(event, payload, id)) ++n;
  return n;
}

// A fixed-size window keeps its size as its size request; a resizable one has its minimum.
void ShellWindow::apply_size_constraints() {
  if (!window_) return;
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_resizable(w, resizable_);
  if (!resizable_) {
    gtk_widget_set_size_request(window_, width_, height_);
    // An empty hint mask withdraws an earlier minimum, which would otherwise compete with the
    // fixed size.
    gtk_window_set_geometry_hints(w, nullptr, nullptr, GdkWindowHints(0));
  } else {
    // -1 removes the size request left from a fixed-size period; kept, it would stop the user from
    // shrinking the window.
    gtk_widget_set_size_request(window_, -1, -1);
    GdkGeometry g{};
    g.min_width = min_width_.value_or(0);
    g.min_height = min_height_.value_or(0);
    // A minimum width of 400 with no height gives 400 by 0 with the flag set; with neither given
    // the mask is empty and the old minimum is lifted.
    gtk_window_set_geometry_hints(w, nullptr, &g, (min_width_ || min_height_) ? GDK_HINT_MIN_SIZE : GdkWindowHints(0));
  }
}

void ShellWindow::set_size(int width, int height) {
  if (!window_) return;
  // GTK does not accept a size below one pixel, so set_size(0, -5) becomes 1 by 1.
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  // The resize takes effect later. Until a configure-event arrives, center() works with the
  // requested size instead of the outdated one GTK would report.
  pending_size_ = true;
  // Comes before the resize because a fixed-size window follows its size request, which must
  // already hold the new numbers.
  apply_size_constraints();
  gtk_window_resize(GTK_WINDOW(window_), width_, height_);
}

// A nullopt clears the minimum on that side rather than leaving the previous one.
void ShellWindow::set_min_size(std::optional<int> width, std::optional<int> height) {
  min_width_ = width;
  min_height_ = height;
  apply_size_constraints();
}

void ShellWindow::set_resizable(bool resizable) {
  resizable_ = resizable;
  apply_size_constraints();
}

void ShellWindow::center() {
  if (!window_) return;
  GtkWindow* w = GTK_WINDOW(window_);
  int width = width_, height = height_;
  if (!pending_size_) gtk_window_get_size(w, &width, &height);
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* gw = gtk_widget_get_window(window_);
  // A window that is not yet realized has no GdkWindow to locate, so the primary monitor is used,
  // and the first monitor when no primary is set.
  GdkMonitor* monitor = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // On a second monitor whose work area starts at x 1920 and is 1920 wide, an 800-pixel window
  // goes to 1920 + 560 = 2480. A window larger than the area would give a negative offset, so max
  // pins it to the area's top left corner.
  gtk_window_move(w, area.x + std::max(0, (area.width - width) / 2), area.y + std::max(0, (area.height - height) / 2));
}

void ShellWindow::start_dragging() {
  if (!window_) return;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The pointer is queried for its screen position because no button event is passed in. The 1 is
  // the primary mouse button, whose release ends the move.
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, gtk_get_current_event_time());
}

void ShellWindow::destroy() {
  if (window_ && alive_) gtk_widget_destroy(window_);
}

std::string ShellWindow::current_uri() const {
  if (!view_ || !alive_) return {};
  const char* u = webkit_web_view_get_uri(view_);
  return u ? u : "";
}

// The slash after localhost matters: without it a host that merely begins with "localhost" would
// match too. A window with no page has an empty address and is not local.
bool ShellWindow::is_local_page() const {
  return current_uri().rfind("app://localhost/", 0) == 0;
}

// ---------------------------------------------------------------------------------------
// Shell

Shell& Shell::instance() {
  // Created on first use and not deleted, so no destructor of the shell runs during static
  // destruction at exit.
  static Shell* s = new Shell();
  return *s;
}

std::string Shell::start_scripts() const {
  // The bridge script comes first, so service scripts can rely on it. The newline between scripts
  // keeps a closing line comment in one from swallowing the start of the next.
  std::string all = ipc_start_script(builder_.invoke_key_, "linux");
  for (const auto& s : builder_.services_)
    if (!s.start_script.empty()) all += "\n" + s.start_script;
  return all;
}

// The builder is stored before anything else because later steps and the windows read its key,
// scripts and services. A failure in GTK, the folders or a service's init is thrown to the caller,
// before run() has created a window from the configuration.
void Shell::build(Builder builder, ApplicationContext context, bool automation) {
  builder_ = std::move(builder);
  context_ = std::move(context);
  automation_ = automation;
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("failed to initialize gtk: cannot open display");

  // From here on, tasks the runtime wants on the UI thread go through on_ui and run in the order
  // they were posted.
  runtime::set_ui_poster([](runtime::Task t) { on_ui(std::move(t)); });

  std::string data_dir, cache_dir;
  try {
    // The application's folders hold its database, cookies and web storage: its user's alone.
    base::make_private_app_dirs();
    data_dir = (base::app_data_dir() / "webview").string();
    cache_dir = (base::app_cache_dir() / "webview").string();
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("failed to resolve the application folders: ") + e.what());
  }
  auto dm = adopt(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                  cache_dir.c_str(), nullptr));
  web_context_ = webkit_web_context_new_with_website_data_manager(dm.get());
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(sm, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "app");
  webkit_security_manager_register_uri_scheme_as_secure(sm, "asset");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "asset");
  webkit_web_context_register_uri_scheme(web_context_, "app", app_scheme, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, "asset", asset_scheme, nullptr, nullptr);

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                       const auto& package = Shell::instance().context().package;
                       ApplicationInfoPtr info(webkit_application_info_new());
                       webkit_application_info_set_name(info.get(), package.name.c_str());
                       webkit_application_info_set_version(info.get(), package.major, package.minor, package.patch);
                       webkit_automation_session_set_application_info(session, info.get());
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                                          // The automation session is given the existing main
                                          // window instead of a new view, or null if that window
                                          // is not there.
                                          auto main = Shell::instance().window("main");
                                          return main ? main->web_view() : nullptr;
                                        }),
                                        nullptr);
                     }),
                     nullptr);
  }

  add_body_route(*this);
  for (auto& s : builder_.services_) {
    // Services are started in registration order, and the first failure ends the start with the
    // service's name in the message.
    if (s.init) {
      try {
        s.init(*this);
      } catch (const std::exception& e) {
        throw std::runtime_error("failed to initialize plugin `" + s.name + "`: " + e.what());
      }
    }
  }
}

// Runs as a task inside the main loop. The configured windows are created before the setup hook,
// so the hook can find them by label.
void Shell::on_ready() {
  for (const auto& w : context_.config.windows)
    if (w.create) create_window(w);
  if (builder_.setup_) {
    try {
      builder_.setup_(*this);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
      std::fflush(stderr);
      // _Exit ends the process without running destructors or flushing streams, which is why
      // stderr is flushed by hand just before.
      std::_Exit(101);
    }
  }
}

void Shell::run() {
  // Queued ahead of gtk_main, so the windows are created once the loop is turning.
  on_ui([this] { on_ready(); });
  gtk_main();
  runtime::end_process(exit_code_);
}

void Shell::add_app_route(std::string prefix, AppRouteHandler handler) {
  app_routes_.emplace_back(std::move(prefix), std::move(handler));
}

bool Shell::route_app_request(WebKitURISchemeRequest* request, const std::string& path) {
  // Prefixes are tried in the order they were added and the first match wins: with "/a" added
  // before "/ab", a request for "/ab/x" goes to the "/a" handler.
  for (const auto& [prefix, handler] : app_routes_) {
    if (path.rfind(prefix, 0) != 0) continue;
    handler(request);
    return true;
  }
  return false;
}

void Shell::exit(int code) {
  // Stored before the loop is told to stop, because run() passes it to end_process as soon as
  // gtk_main returns.
  exit_code_ = code;
  gtk_main_quit();
}

std::shared_ptr<ShellWindow> Shell::create_window(const app::WindowOptions& opts) {
  if (!valid_window_label(opts.label))
    throw std::runtime_error("window labels must contain only alphanumeric characters, `-`, `/`, `:` and `_`");
  auto win = std::make_shared<ShellWindow>(*this, opts);
  {
    std::lock_guard lock(wmu_);
    // The check and the insertion share one lock, so two callers with the same label cannot both
    // get through.
    if (windows_.count(opts.label)) throw std::runtime_error("a window with label `" + opts.label + "` already exists");
    windows_[opts.label] = win;
  }
  // Built after the lock is released, because GTK calls made in there can lead back into functions
  // that take wmu_, such as window_destroyed.
  win->build(opts);
  for (auto& w : window_watchers) w(opts.label, true);
  return win;
}

std::shared_ptr<ShellWindow> Shell::window(const std::string& label) const {
  std::lock_guard lock(wmu_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// Answers a snapshot. The shared pointers keep the windows alive while emit walks them without
// holding wmu_, even if one closes meanwhile.
std::vector<std::shared_ptr<ShellWindow>> Shell::windows() const {
  std::vector<std::shared_ptr<ShellWindow>> out;
  std::lock_guard lock(wmu_);
  for (const auto& [l, w] : windows_) out.push_back(w);
  return out;
}

size_t Shell::emit(const std::string& event, const json& payload) {
  size_t n = 0;
  for (const auto& w : windows()) n += w->emit(event, payload);
  return n;
}

size_t Shell::emit_to(const std::string& label, const std::string& event, const json& payload) {
  auto w = window(label);
  return w ? w->emit(event, payload) : 0;
}

void Shell::window_destroyed(const std::string& label) {
  std::shared_ptr<ShellWindow> win;
  bool last = false;
  {
    std::lock_guard lock(wmu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // This reference keeps the object alive through the cleanup below, after the table has dropped
    // its own.
    win = it->second;
    windows_.erase(it);
    last = windows_.empty();
  }
  // Cleared before the waiting answers are let go, so records queued from then on are refused.
  // delivered_ stays at its maximum, so a later after_queued on this window runs without waiting.
  win->alive_ = false;
  win->delivered(UINT64_MAX);  // nothing more reaches this page: answers waiting for it go now
  if (win->drag.leave_source) {
    g_source_remove(win->drag.leave_source);
    win->drag.leave_source = 0;
  }
  // These handlers hold the bare window pointer and must be gone before win is released at the end
  // of this function.
  if (win->view_) g_signal_handlers_disconnect_by_data(win->view_, win.get());
  if (win->window_) g_signal_handlers_disconnect_by_data(win->window_, win.get());
  // The widgets are being destroyed by GTK; with both pointers null, later calls such as set_size
  // or close return early.
  win->window_ = nullptr;
  win->view_ = nullptr;
  for (auto& w : window_watchers) w(label, false);
  ipc::BodyStore::global().drop_window(label);  // bytes a closed window posted are let go
  if (last) gtk_main_quit();                    // the last window closed: the process ends
}

ipc::Args decode_args(const ServiceCall& call, const std::vector<ipc::ArgSpec>& specs,
                      std::map<std::string, ipc::RecordDecoder> records) {
  return ipc::decode_json_args(call.command, specs, call.args, std::move(records), call.window);
}

void Shell::handle_message(const std::shared_ptr<ShellWindow>& win, const std::string& text, void* reply_handle) {
  // The copy lets the call outlive the signal handler. If no handler keeps respond, the last copy
  // goes away and the ticket's destructor answers.
  auto pending = *static_cast<std::shared_ptr<ReplyTicket>*>(reply_handle);
  // Read within the bridge's bounds: no text of the page can hold the UI thread for long here,
  // and every call that carries the right key gets an answer.
  ipc::CallJson read = ipc::read_message_json(text);
  json& msg = read.value;
  // The presence and type of a field are tested before it is read, as get<std::string>() would
  // throw on another type. A message with a wrong key and one with no command end the same way.
  if (!msg.is_object() || !msg.contains("key") || !msg["key"].is_string() ||
      msg["key"].get<std::string>() != builder_.invoke_key_ || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    drop_reply(release_reply(*pending));
    return;
  }
  const std::string cmd = msg["cmd"].get<std::string>();
  // Application commands are taken only from our own page; service calls are checked by the
  // gate, which refuses pages of other origins.
  if (cmd.rfind("plugin:", 0) != 0 && !win->is_local_page()) {
    answer(pending, false, json("calls are only accepted from the application's own page"));
    return;
  }
  std::vector<uint8_t> bytes;
  bool has_bytes = false;
  if (msg.contains("bytes") && msg["bytes"].is_string()) {
    has_bytes = true;
    gsize len = 0;
    GMallocPtr<guchar> raw(g_base64_decode(msg["bytes"].get<std::string>().c_str(), &len));
    bytes.assign(raw.get(), raw.get() + len);
  }
  // A call without arguments gets an empty object, so decoders see an object and not null.
  json args = msg.contains("args") ? msg["args"] : json::object();
  // Holds the ticket strongly and the window weakly: a command that runs for long keeps its reply
  // open but not its window alive.
  auto respond = [pending, weak = std::weak_ptr<ShellWindow>(win)](bool ok, json value) {
    answer_after_queued(pending, weak, ok, value);
  };

  if (cmd.rfind("plugin:", 0) == 0) {
    ServiceCall call;
    call.key = cmd;
    const auto bar = cmd.find('|');
    // The prefix "plugin:" is 7 characters long, so in "plugin:fs|read" the bar is at 9, the
    // service is the 2 characters "fs" and the command is "read". Without a bar the rest is the
    // service and the command is empty.
    call.service = cmd.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
    call.command = bar == std::string::npos ? "" : cmd.substr(bar + 1);
    call.args = std::move(args);
    call.bytes = std::move(bytes);
    call.window = win;
    call.respond = respond;
    // Arguments the reader turned down end a service call before the gate is asked. One of them is
    // named in the answer, and an empty name stands for the arguments as a whole.
    if (!read.refused.empty()) {
      const auto& [arg, why] = *read.refused.begin();
      respond(false, json("invalid args `" + (arg.empty() ? std::string("args") : arg) + "` for command `" + cmd +
                          "`: " + why));
      return;
    }
    if (builder_.gate_) {
      if (auto refusal = builder_.gate_(call)) {
        respond(false, json(*refusal));
        return;
      }
    } else if (!win->is_local_page()) {
      respond(false, json("calls are only accepted from the application's own page"));
      return;
    }
    for (auto& s : builder_.services_) {
      if (s.name != call.service) continue;
      auto it = s.commands.find(call.command);
      // A command registered by name goes before the service's fallback. With neither, the loop
      // ends and the not-found answer below is given.
      const ServiceHandler* handler = it != s.commands.end() ? &it->second : (s.fallback ? &s.fallback : nullptr);
      if (!handler) break;
      try {
        (*handler)(call);
      } catch (const std::exception& e) {
        // An exception becomes the call's failure answer. If the handler had already responded,
        // the ticket is spent and this has no effect.
        respond(false, json(e.what()));
      }
      return;
    }
    respond(false, json(ipc::not_found_message(cmd)));
    return;
  }

  ipc::CommandCall call;
  call.name = cmd;
  // An application command has a single body: bytes, if sent, take the place of the arguments. A
  // service call is given both.
  if (has_bytes)
    call.body = std::move(bytes);
  else
    call.body = std::move(args);
  call.window = win;
  call.respond = respond;
  // Unlike for services, refused arguments are not answered here but passed on with the call for
  // the handler to deal with.
  call.refused = std::move(read.refused);
  // The call is moved away, but the local respond is a separate copy on the same ticket and still
  // works. A false return means that no command has this name.
  if (!builder_.handler_(std::move(call))) respond(false, json(ipc::not_found_message(cmd)));
}

}  // namespace kestro::shell
