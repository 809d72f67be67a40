// The endpoint through which the page posts raw bytes for a later command (see body_route.h and
// ipc/body_store.h). Each piece's body is read from WebKit's stream on the UI thread, a megabyte
// at a time, into the handle's file. A Blob body cannot be read here (the engine holds its bytes
// elsewhere): the page's client posts bytes only.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <set>

#include "ipc/body_store.h"
#include "runtime/runtime.h"
#include "shell/asset_stream.h"
#include "shell/body_route.h"
#include "shell/glib_ptr.h"
#include "shell/protocols.h"
#include "shell/shell.h"

namespace kestro::shell {
namespace {

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  ProtocolAnswer a;
  a.status = status;
  a.content_type = "text/plain";
  a.body.assign(text.begin(), text.end());
  finish_scheme_request(request, a);
}

// Handles whose piece is being read (UI thread): pieces come one after the other, so a second
// one at the same time is refused rather than mixed into the first.
std::set<std::string> g_reading;

struct PieceRead {
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> stream;
  std::string handle, window;
  bool created = false;  // the first piece: answers the handle
  uint64_t received = 0;
};

void read_next(std::unique_ptr<PieceRead> up);

void piece_done(std::unique_ptr<PieceRead> up) {
  g_reading.erase(up->handle);
  finish_text(up->request.get(), 200, up->created ? up->handle : std::to_string(up->received));
}

void piece_failed(std::unique_ptr<PieceRead> up, int status, const std::string& why) {
  g_reading.erase(up->handle);
  ipc::BodyStore::global().drop(up->handle, up->window);
  finish_text(up->request.get(), status, why);
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PieceRead> up(static_cast<PieceRead*>(data));
  GError* raw = nullptr;
  GBytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw));
  const GErrorPtr err(raw);
  if (!bytes) return piece_failed(std::move(up), 500, err ? err->message : "the body could not be read");
  gsize n = 0;
  const void* p = g_bytes_get_data(bytes.get(), &n);
  if (n == 0) return piece_done(std::move(up));
  try {
    up->received = ipc::BodyStore::global().append(up->handle, up->window, p, n);
  } catch (const ipc::BodyError& e) {
    return piece_failed(std::move(up), 413, e.what());
  }
  read_next(std::move(up));
}

void read_next(std::unique_ptr<PieceRead> up) {
  GInputStream* stream = up->stream.get();
  g_input_stream_read_bytes_async(stream, 1 << 20, G_PRIORITY_DEFAULT, nullptr, on_read, up.release());
}

std::shared_ptr<ShellWindow> window_of_view(WebKitWebView* view) {
  if (!view) return nullptr;
  for (auto& w : Shell::instance().windows())
    if (w->web_view() == view) return w;
  return nullptr;
}

std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

void route(WebKitURISchemeRequest* request) {
  const char* m = webkit_uri_scheme_request_get_http_method(request);
  if (!m || std::string_view(m) != "POST") return finish_text(request, 405, "method not allowed");
  const char* p = webkit_uri_scheme_request_get_path(request);
  const auto what = parse_body_path(p ? p : "");
  if (!what) return finish_text(request, 404, "unknown body");
  auto win = window_of_view(webkit_uri_scheme_request_get_web_view(request));
  if (auto refusal =
          body_sender_refusal(win && win->is_local_page(), header(request, "Origin"), header(request, "Referer")))
    return finish_text(request, 403, *refusal);

  auto& store = ipc::BodyStore::global();
  auto up = std::make_unique<PieceRead>();
  up->window = win->label();
  try {
    if (what->create) {
      up->handle = store.open(up->window, what->size);
      up->created = true;
      // a handle made and never used goes with the next look after its bound
      runtime::Runtime::get().after(store.limits().idle + std::chrono::seconds(1),
                                    [] { ipc::BodyStore::global().sweep(); });
    } else {
      up->handle = what->handle;
      up->received = store.append(up->handle, up->window, nullptr, 0);  // known, this window's
    }
  } catch (const ipc::BodyError& e) {
    return finish_text(request, what->create ? 413 : 404, e.what());
  }
  if (!g_reading.insert(up->handle).second) return finish_text(request, 409, "a piece of this body is still arriving");
  up->request = adopt(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  up->stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!up->stream) return piece_done(std::move(up));  // an empty piece
  read_next(std::move(up));
}

}  // namespace

void add_body_route(Shell& shell) {
  shell.add_app_route(std::string(kBodyRoute), route);
}

}  // namespace kestro::shell
