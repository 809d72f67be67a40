#pragma once
// Owners of GLib, GObject and WebKit references in the shell: each reference taken is given to
// one of these at once and released with its owner, so no code path pairs a ref with an unref
// by hand.
#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace kestro::shell {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
// Owns one reference of a GObject (a "transfer full" result, or one taken with g_object_ref).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
template <class T>
GObjectPtr<T> adopt(T* p) {
  return GObjectPtr<T>(p);
}

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
// Owns a block of g_malloc memory (a gchar* result, for one).
template <class T>
using GMallocPtr = std::unique_ptr<T, GFree>;

struct GBytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

struct UserScriptUnref {
  void operator()(WebKitUserScript* s) const { webkit_user_script_unref(s); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

struct ApplicationInfoUnref {
  void operator()(WebKitApplicationInfo* i) const { webkit_application_info_unref(i); }
};
using ApplicationInfoPtr = std::unique_ptr<WebKitApplicationInfo, ApplicationInfoUnref>;

}  // namespace kestro::shell
