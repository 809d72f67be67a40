// The page's byte path to the shell, and the address through which the page hands raw bytes for a
// later command (see body_route.h and ipc/body_store.h).
//
// The bytes come from the web process module of body_extension.cpp: the page's start script calls
// its function with the call key, an internal address and a typed array; the module writes the
// bytes into a sealed memory file and sends it to the shell as a message of the web context with
// the file attached. Here the message is checked (the key, the window of the page that sent it,
// that window showing the application's own page, the file sealed and of the announced size),
// the file is mapped and the address's handler takes the bytes at once. The answer goes back as
// the message's reply.
//
// The way back goes through the same module: the page asks for a range of a local file of the asset
// scope ("kestro-file"); after the same checks of the key and the window, the file is opened on the
// blocking pool with the asset scheme's checks (file_route.h), and the reply carries the opened
// file as a descriptor. The module reads the range itself: the bytes never pass through the
// custom scheme, which WebKit hands to the web process a few KiB per message.
//
// An app:// request to an internal address that takes bytes is refused without its body being
// looked at: WebKit cannot hand a Blob body over to the shell (asking for one brings the process
// down, and a byte body cannot be told from a Blob one beforehand), and a byte body costs it
// milliseconds per megabyte.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <vector>

#include "ipc/body_store.h"
#include "runtime/runtime.h"
#include "shell/asset_stream.h"
#include "shell/body_route.h"
#include "shell/file_route.h"
#include "shell/glib_ptr.h"
#include "shell/protocols.h"
#include "shell/shell.h"

namespace kestro::shell {
namespace {

constexpr std::string_view kOrigin = "app://localhost";

std::vector<std::pair<std::string, BytesRouteHandler>>& bytes_routes() {
  static std::vector<std::pair<std::string, BytesRouteHandler>> routes;  // UI thread
  return routes;
}

void refuse_request(WebKitURISchemeRequest* request) {
  ProtocolAnswer a;
  a.status = 405;
  a.content_type = "text/plain";
  const std::string text(kBodyByMessageOnly);
  a.body.assign(text.begin(), text.end());
  finish_scheme_request(request, a);
}

// The bytes of a sealed file, mapped for reading with their pages in place.
struct Mapped {
  void* at = nullptr;
  size_t size = 0;
  Mapped(int fd, uint64_t n) {
    if (n == 0) return;
    void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) return;
    at = p;
    size = n;
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  ~Mapped() {
    if (at) ::munmap(at, size);
  }
};

BytesAnswer take_piece(const std::shared_ptr<ShellWindow>& win, std::string_view path, int fd, uint64_t size) {
  if (auto refusal = body_sender_refusal(win && win->is_local_page(), "", "")) return {403, *refusal};
  auto& store = ipc::BodyStore::global();
  // past any body the store takes: refused before the file is mapped
  if (size > store.limits().max_body) return {413, "the body is larger than the shell takes"};
  const Mapped bytes(fd, size);
  if (size > 0 && !bytes.at) return {500, "unable to read the bytes"};
  const PieceAnswer a = take_body_piece(store, path, win->label(), bytes.at, bytes.size);
  if (a.created)  // a handle made and never used goes with the next look after its bound
    runtime::Runtime::get().after(store.limits().idle + std::chrono::seconds(1),
                                  [] { ipc::BodyStore::global().sweep(); });
  return a;
}

std::shared_ptr<ShellWindow> window_of_page(guint64 page_id) {
  for (auto& w : Shell::instance().windows())
    if (w->web_view() && webkit_web_view_get_page_id(w->web_view()) == page_id) return w;
  return nullptr;
}

// Whether fd is a sealed file of `size` bytes: one whose bytes and size can no longer change under
// its reader (a mapping of it cannot fault).
bool sealed_file_of(int fd, uint64_t size) {
  constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  const int seals = ::fcntl(fd, F_GET_SEALS);
  struct stat st {};
  return seals >= 0 && (seals & kSeals) == kSeals && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<uint64_t>(st.st_size) == size;
}

BytesAnswer answer_bytes(WebKitUserMessage* message) {
  GVariant* p = webkit_user_message_get_parameters(message);
  if (!p || !g_variant_is_of_type(p, G_VARIANT_TYPE("(tsst)"))) return {400, "expected bytes"};
  guint64 page_id = 0, size = 0;
  const char *key = nullptr, *url = nullptr;
  g_variant_get(p, "(t&s&st)", &page_id, &key, &url, &size);
  auto win = window_of_page(page_id);
  if (auto refusal = module_call_refusal(key, Shell::instance().invoke_key(), win && win->is_local_page(),
                                         "bytes are only accepted from the application's own page"))
    return *refusal;
  GUnixFDList* files = webkit_user_message_get_fd_list(message);
  if (!files || g_unix_fd_list_get_length(files) != 1) return {400, "expected bytes"};
  const int fd = g_unix_fd_list_get(files, 0, nullptr);  // a copy of ours
  if (fd < 0) return {400, "expected bytes"};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (!sealed_file_of(fd, size)) return {400, "expected bytes"};
  const std::string_view address(url);
  if (address.substr(0, kOrigin.size()) != kOrigin) return {404, "unknown address"};
  const std::string_view path = address.substr(kOrigin.size());
  for (const auto& [prefix, handler] : bytes_routes())
    if (path.substr(0, prefix.size()) == prefix) return handler(win, path, fd, size);
  return {404, "unknown address"};
}

// The reply to a "kestro-file" message: the status and text, and on success the file's descriptor
// (a copy goes with the message; the answer's own is closed with it). UI thread.
void reply_file(WebKitUserMessage* message, const BytesAnswer& a, const std::shared_ptr<FileSpan>& file = nullptr) {
  const std::string name(kFileMessage);
  if (a.status == 200 && file) {
    auto files = adopt(g_unix_fd_list_new());
    if (g_unix_fd_list_append(files.get(), file->fd, nullptr) >= 0) {
      webkit_user_message_send_reply(
          message, webkit_user_message_new_with_fd_list(name.c_str(), g_variant_new("(is)", 200, ""), files.get()));
      return;
    }
    webkit_user_message_send_reply(
        message, webkit_user_message_new(name.c_str(), g_variant_new("(is)", 500, "unable to hand the file over")));
    return;
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new(name.c_str(), g_variant_new("(is)", a.status, a.text.c_str())));
}

// A page's ask for a local file: (page id, key, path, first byte, end). The key and the window are
// checked here, on the UI thread; the file is opened on the blocking pool (a slow disk must not
// stall the windows) and the reply is sent back on the UI thread.
void answer_file(WebKitUserMessage* message) {
  GVariant* p = webkit_user_message_get_parameters(message);
  if (!p || !g_variant_is_of_type(p, G_VARIANT_TYPE("(tsstt)"))) return reply_file(message, {400, "expected a file"});
  guint64 page_id = 0, start = 0, end = 0;
  const char *key = nullptr, *path = nullptr;
  g_variant_get(p, "(t&s&stt)", &page_id, &key, &path, &start, &end);
  const auto win = window_of_page(page_id);
  if (auto refusal = file_reader_refusal(key, Shell::instance().invoke_key(), win && win->is_local_page()))
    return reply_file(message, *refusal);
  if (end < start) return reply_file(message, {400, "expected a file"});
  std::shared_ptr<WebKitUserMessage> held(WEBKIT_USER_MESSAGE(g_object_ref(message)), GObjectUnref{});
  runtime::Runtime::get().spawn_blocking([held = std::move(held), path = std::string(path)]() mutable {
    auto answer = std::make_shared<FileAnswer>(open_file_for_page(AssetScope::global(), path));
    runtime::post_to_ui([held = std::move(held), answer] { reply_file(held.get(), *answer, answer->file); });
  });
}

gboolean on_user_message(WebKitWebContext*, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (name && std::string_view(name) == kFileMessage) {
    answer_file(message);
    return TRUE;
  }
  if (!name || std::string_view(name) != "kestro-bytes") return FALSE;
  const BytesAnswer a = answer_bytes(message);
  webkit_user_message_send_reply(
      message, webkit_user_message_new("kestro-bytes", g_variant_new("(is)", a.status, a.text.c_str())));
  return TRUE;
}

// The web process module lies beside the executable, in web-extensions/.
std::string extensions_folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (exe.parent_path() / "web-extensions").string();
}

}  // namespace

void add_bytes_route(std::string prefix, BytesRouteHandler handler) {
  bytes_routes().emplace_back(std::move(prefix), std::move(handler));
}

void add_body_route(Shell& shell) {
  shell.add_app_route(std::string(kBodyRoute), refuse_request);
  add_bytes_route(std::string(kBodyRoute), take_piece);
  if (WebKitWebContext* context = shell.web_context()) {
    const std::string folder = extensions_folder();
    if (!folder.empty()) webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    g_signal_connect(context, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  }
}

}  // namespace kestro::shell
