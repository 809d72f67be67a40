// The web process's half of the page's byte path: a module WebKit loads into every web process of
// the application (see body_endpoint.cpp). Into the main frame of the application's own page it
// puts one function, __KESTRO_BYTES__(key, url, bytes, answer): the bytes of a typed array or
// ArrayBuffer are written, where they lie, into a sealed memory file, which goes to the shell as
// a message with the file attached; the shell's answer (status, text) comes back to `answer`.
// Nothing here turns bytes into text, and nothing copies them but the one write.
//
// The way back is a second function, __KESTRO_FILE__(key, path, start, end, answer): the shell
// opens the local file (when the key, the page and the asset scope allow it) and hands its
// descriptor back with its answer; the bytes start..end are read here, off the page's thread, into
// memory of our own that becomes the ArrayBuffer handed to answer(status, text, buffer) as it is.
// The file is read, never mapped: one that shrinks under a mapping would bring the process down. A
// file that shrank answers the bytes it still had; the page tells it by the length.
//
// The functions check nothing themselves: the shell checks the call key, the page, the address and
// the file.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/write_all.h"

namespace {

WebKitWebExtension* g_extension = nullptr;

constexpr const char* kMessage = "kestro-bytes";
constexpr const char* kFileMessage = "kestro-file";
constexpr const char* kPageOrigin = "app://localhost/";

void call_answer(JSCValue* answer, int status, const char* text) {
  JSCValue* r = jsc_value_function_call(answer, G_TYPE_INT, status, G_TYPE_STRING, text, G_TYPE_NONE);
  if (r) g_object_unref(r);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* answer = static_cast<JSCValue*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_extension_send_message_to_context_finish(WEBKIT_WEB_EXTENSION(source), result, &error);
  int status = 500;
  const char* text = error ? error->message : "the shell did not answer";
  GVariant* p = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (p && g_variant_is_of_type(p, G_VARIANT_TYPE("(is)"))) g_variant_get(p, "(i&s)", &status, &text);
  call_answer(answer, status, text);
  if (reply) g_object_unref(reply);
  if (error) g_error_free(error);
  g_object_unref(answer);
}

// __KESTRO_BYTES__(key, url, bytes, answer) → true when the bytes went to the shell (answer is
// called later), false when they could not be kept (answer is not called).
gboolean put_bytes(const char* key, const char* url, JSCValue* bytes, JSCValue* answer, gpointer page_id) {
  if (!key || !url || !JSC_IS_VALUE(bytes) || !JSC_IS_VALUE(answer) || !jsc_value_is_function(answer)) return FALSE;
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (jsc_value_is_typed_array(bytes)) {
    gsize length = 0;
    data = static_cast<const uint8_t*>(jsc_value_typed_array_get_data(bytes, &length));
    size = jsc_value_typed_array_get_size(bytes);
  } else if (jsc_value_is_array_buffer(bytes)) {
    gsize length = 0;
    data = static_cast<const uint8_t*>(jsc_value_array_buffer_get_data(bytes, &length));
    size = length;
  } else {
    return FALSE;
  }
  const int fd = ::memfd_create("kestro-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return FALSE;
  // sealed: the shell reads a file whose bytes and size can no longer change
  if ((size > 0 && !kestro::base::write_all(fd, data, size)) ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return FALSE;
  }
  GUnixFDList* files = g_unix_fd_list_new_from_array(&fd, 1);  // owns fd from here on
  GVariant* params =
      g_variant_new("(tsst)", static_cast<guint64>(GPOINTER_TO_SIZE(page_id)), key, url, static_cast<guint64>(size));
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kMessage, params, files);
  g_object_unref(files);
  webkit_web_extension_send_message_to_context(g_extension, message, nullptr, on_reply, g_object_ref(answer));
  return TRUE;
}

// One read of a local file for the page, from the shell's answer to the call.
struct FileRead {
  JSCValue* answer;     // the page's function, called once (a reference of ours)
  JSCContext* context;  // kept until then (a reference of ours)
  guint64 start, end;
  int fd = -1;  // the opened file, ours
  int status = 500;
  std::string text;
  uint8_t* bytes = nullptr;  // g_malloc'd; becomes the ArrayBuffer
  size_t size = 0;
  FileRead(JSCValue* fn, guint64 first, guint64 last)
      : answer(JSC_VALUE(g_object_ref(fn))),
        context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(fn)))),
        start(first),
        end(last) {}
  FileRead(const FileRead&) = delete;
  FileRead& operator=(const FileRead&) = delete;
  ~FileRead() {
    if (fd >= 0) ::close(fd);
    g_free(bytes);
    g_object_unref(answer);
    g_object_unref(context);
  }
};

// On a thread of GIO's pool: start..end of the file, or what is left of it, read into our memory.
void read_range(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* r = static_cast<FileRead*>(data);
  struct stat st {};
  if (::fstat(r->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r->text = "unable to read the file";
    g_task_return_boolean(task, TRUE);
    return;
  }
  // past the file's end there is nothing to read: a file that shrank answers what it still has
  const guint64 end = std::min<guint64>(r->end, static_cast<guint64>(st.st_size));
  const size_t want = end > r->start ? static_cast<size_t>(end - r->start) : 0;
  r->bytes = static_cast<uint8_t*>(g_try_malloc(std::max<size_t>(want, 1)));
  if (!r->bytes) {
    r->text = "not enough memory to read the file";
    g_task_return_boolean(task, TRUE);
    return;
  }
  size_t done = 0;
  while (done < want) {
    const ssize_t n = ::pread(r->fd, r->bytes + done, want - done, static_cast<off_t>(r->start + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r->text = std::strerror(errno);
      g_task_return_boolean(task, TRUE);
      return;
    }
    if (n == 0) break;  // it shrank while it was read
    done += static_cast<size_t>(n);
  }
  r->size = done;
  r->status = 200;
  g_task_return_boolean(task, TRUE);
}

void answer_file(FileRead* r) {
  JSCValue* buffer = nullptr;
  if (r->status == 200) {
    // the memory read into becomes the buffer as it is; the engine frees it with the buffer
    buffer = jsc_value_new_array_buffer(r->context, r->bytes, r->size, g_free, r->bytes);
    if (buffer) r->bytes = nullptr;
  }
  if (!buffer) {
    if (r->status == 200) {
      r->status = 500;
      r->text = "unable to hand the bytes over";
    }
    buffer = jsc_value_new_null(r->context);
  }
  JSCValue* out = jsc_value_function_call(r->answer, G_TYPE_INT, r->status, G_TYPE_STRING, r->text.c_str(),
                                          JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
  if (out) g_object_unref(out);
  g_object_unref(buffer);
  delete r;
}

void on_range_read(GObject*, GAsyncResult*, gpointer data) {
  answer_file(static_cast<FileRead*>(data));
}

void on_file_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<FileRead*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_extension_send_message_to_context_finish(WEBKIT_WEB_EXTENSION(source), result, &error);
  r->text = error ? error->message : "the shell did not answer";
  if (error) g_error_free(error);
  GVariant* p = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (p && g_variant_is_of_type(p, G_VARIANT_TYPE("(is)"))) {
    const char* text = nullptr;
    g_variant_get(p, "(i&s)", &r->status, &text);
    r->text = text;
  }
  GUnixFDList* files = reply ? webkit_user_message_get_fd_list(reply) : nullptr;
  if (r->status == 200) {
    r->fd = files && g_unix_fd_list_get_length(files) == 1 ? g_unix_fd_list_get(files, 0, nullptr) : -1;
    if (r->fd < 0) {
      r->status = 500;
      r->text = "the shell did not hand the file over";
    }
  }
  if (reply) g_object_unref(reply);
  if (r->status != 200) return answer_file(r);
  // the read may wait on the disk: not on the page's thread. The answer comes back here.
  r->status = 500;
  GTask* task = g_task_new(nullptr, nullptr, on_range_read, r);
  g_task_set_task_data(task, r, nullptr);
  g_task_run_in_thread(task, read_range);
  g_object_unref(task);
}

// A byte offset as the page gives it: a whole number from 0 to 2^53.
bool offset_of(double v, guint64& out) {
  if (!std::isfinite(v) || v < 0 || v > 9007199254740992.0 || std::floor(v) != v) return false;
  out = static_cast<guint64>(v);
  return true;
}

// __KESTRO_FILE__(key, path, start, end, answer) → true when the shell was asked (answer is called
// later with (status, text, ArrayBuffer or null)), false for arguments it cannot take (answer is
// not called).
gboolean read_file(const char* key, const char* path, double start, double end, JSCValue* answer, gpointer page_id) {
  guint64 first = 0, last = 0;
  if (!key || !path || !offset_of(start, first) || !offset_of(end, last) || last < first || !JSC_IS_VALUE(answer) ||
      !jsc_value_is_function(answer))
    return FALSE;
  auto* r = new FileRead(answer, first, last);
  GVariant* params = g_variant_new("(tsstt)", static_cast<guint64>(GPOINTER_TO_SIZE(page_id)), key, path, first, last);
  webkit_web_extension_send_message_to_context(g_extension, webkit_user_message_new(kFileMessage, params), nullptr,
                                               on_file_reply, r);
  return TRUE;
}

// Puts fn on the window as name, fixed for the life of the document: no script of the page may put
// another in its place.
void fix_on_window(JSCContext* context, const char* name, JSCValue* fn) {
  jsc_context_set_value(context, name, fn);
  const std::string script = std::string("Object.defineProperty(window, \"") + name + "\", { value: window." + name +
                             ", writable: false, configurable: false, enumerable: false });";
  JSCValue* fixed = jsc_context_evaluate(context, script.c_str(), -1);
  if (fixed) g_object_unref(fixed);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || std::strncmp(uri, kPageOrigin, std::strlen(kPageOrigin)) != 0) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  const gpointer id = GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page)));
  JSCValue* bytes =
      jsc_value_new_function(context, "__KESTRO_BYTES__", G_CALLBACK(put_bytes), id, nullptr, G_TYPE_BOOLEAN, 4,
                             G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  fix_on_window(context, "__KESTRO_BYTES__", bytes);
  g_object_unref(bytes);
  JSCValue* file =
      jsc_value_new_function(context, "__KESTRO_FILE__", G_CALLBACK(read_file), id, nullptr, G_TYPE_BOOLEAN, 5,
                             G_TYPE_STRING, G_TYPE_STRING, G_TYPE_DOUBLE, G_TYPE_DOUBLE, JSC_TYPE_VALUE);
  fix_on_window(context, "__KESTRO_FILE__", file);
  g_object_unref(file);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = WEBKIT_WEB_EXTENSION(g_object_ref(extension));
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
