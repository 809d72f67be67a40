#include "shell/asset_stream.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "shell/asset_scope.h"
#include "shell/glib_ptr.h"
#include "runtime/runtime.h"

// GIO runs the default read_async of a stream without one on its worker threads, so every
// pread below happens off the UI thread.
namespace {

struct SpanStream {
  GInputStream parent;
  std::shared_ptr<kestro::shell::FileSpan>* span;
  uint64_t done;
};
struct SpanStreamClass {
  GInputStreamClass parent_class;
};

GType span_stream_get_type();
G_DEFINE_TYPE(SpanStream, span_stream, G_TYPE_INPUT_STREAM)

gssize span_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<SpanStream*>(stream);
  const auto& span = **self->span;
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  const uint64_t left = span.length - self->done;
  if (left == 0 || count == 0) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(left, count));
  for (;;) {
    const ssize_t n = ::pread(span.fd, buffer, want, static_cast<off_t>(span.offset + self->done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      g_set_error(error, G_IO_ERROR, g_io_error_from_errno(err), "%s", std::strerror(err));
      return -1;
    }
    // A file that shrank ends the answer early rather than padding it.
    self->done += static_cast<uint64_t>(n);
    return n;
  }
}

void span_stream_finalize(GObject* object) {
  delete reinterpret_cast<SpanStream*>(object)->span;
  G_OBJECT_CLASS(span_stream_parent_class)->finalize(object);
}

void span_stream_class_init(SpanStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = span_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = span_stream_read;
}

void span_stream_init(SpanStream* self) {
  self->span = nullptr;
  self->done = 0;
}

}  // namespace

namespace kestro::shell {

GInputStream* file_span_stream_new(std::shared_ptr<FileSpan> span) {
  auto* s = static_cast<SpanStream*>(g_object_new(span_stream_get_type(), nullptr));
  s->span = new std::shared_ptr<FileSpan>(std::move(span));
  return G_INPUT_STREAM(s);
}

namespace {

// WebKit takes a memory stream faster than one that reads on GIO's threads: a span as small as
// the pieces the page reads local files in (8 MiB) is read here, on the blocking pool, at once.
constexpr uint64_t kReadAtOnce = 8 << 20;

void read_small_span(ProtocolAnswer& a) {
  if (!a.file || a.file->length > kReadAtOnce) return;
  std::vector<uint8_t> body(a.file->length);
  uint64_t done = 0;
  while (done < body.size()) {
    const ssize_t n =
        ::pread(a.file->fd, body.data() + done, body.size() - done, static_cast<off_t>(a.file->offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the stream reports what went wrong, or ends early as the file did
    done += static_cast<uint64_t>(n);
  }
  a.body = std::move(body);
  a.file.reset();
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, const ProtocolAnswer& a) {
  GObjectPtr<GInputStream> stream;
  gint64 length = 0;
  if (a.file) {
    // WebKit asks for a few KiB at a time; the buffer turns them into 1 MiB reads on GIO's
    // threads.
    auto file = adopt(file_span_stream_new(a.file));
    stream = adopt(g_buffered_input_stream_new_sized(file.get(), 1 << 20));
    length = static_cast<gint64>(a.file->length);
  } else {
    GBytesPtr bytes(g_bytes_new(a.body.data(), a.body.size()));
    stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    length = static_cast<gint64>(a.body.size());
  }
  auto resp = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(resp.get(), static_cast<guint>(a.status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp.get(), a.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : a.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(resp.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, resp.get());
}

void answer_asset_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view u = uri ? uri : "";
  // asset://localhost/<encoded path>[?query]
  std::string_view rest = u.substr(std::min(u.size(), std::string_view("asset://").size()));
  const auto slash = rest.find('/');
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string range;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* r = soup_message_headers_get_one(h, "Range")) range = r;
  }
  // Opening may wait on a slow disk: it runs on the blocking pool, the answer on the UI thread.
  // The request is kept until it is answered; the reference travels on to the UI thread, where
  // it is released.
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), GObjectUnref{});
  runtime::Runtime::get().spawn_blocking(
      [held = std::move(held), path = std::string(rest), range = std::move(range)]() mutable {
        auto answer = std::make_shared<ProtocolAnswer>(serve_asset(shell::AssetScope::global(), path, range));
        read_small_span(*answer);
        runtime::post_to_ui([held = std::move(held), answer] { finish_scheme_request(held.get(), *answer); });
      });
}

}  // namespace kestro::shell
