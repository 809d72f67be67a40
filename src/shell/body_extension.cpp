// The web process's half of the page's byte path: a module WebKit loads into every web process of
// the application (see body_endpoint.cpp). Into the main frame of the application's own page it
// puts one function, __KESTRO_BYTES__(key, url, bytes, answer): the bytes of a typed array or
// ArrayBuffer are written, where they lie, into a sealed memory file, which goes to the shell as
// a message with the file attached; the shell's answer (status, text) comes back to `answer`.
// Nothing here turns bytes into text, and nothing copies them but the one write.
//
// The function checks nothing itself: the shell checks the call key, the page and the address.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>

#include "base/write_all.h"

namespace {

WebKitWebExtension* g_extension = nullptr;

constexpr const char* kMessage = "kestro-bytes";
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

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || std::strncmp(uri, kPageOrigin, std::strlen(kPageOrigin)) != 0) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  const guint64 id = webkit_web_page_get_id(page);
  JSCValue* fn = jsc_value_new_function(context, "__KESTRO_BYTES__", G_CALLBACK(put_bytes),
                                        GSIZE_TO_POINTER(static_cast<gsize>(id)), nullptr, G_TYPE_BOOLEAN, 4,
                                        G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, "__KESTRO_BYTES__", fn);
  g_object_unref(fn);
  // fixed for the life of the document: no script of the page may put another in its place
  JSCValue* fixed = jsc_context_evaluate(
      context,
      "Object.defineProperty(window, \"__KESTRO_BYTES__\", { value: window.__KESTRO_BYTES__, writable: false, "
      "configurable: false, enumerable: false });",
      -1);
  if (fixed) g_object_unref(fixed);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = WEBKIT_WEB_EXTENSION(g_object_ref(extension));
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
