// The HTTP service: the page's fetch through native code, limited to the fetch scope.
//
//   fetch {clientConfig}      → {rid, bodyUrl}: the request is checked and kept; a body, when the
//                               page has one (bodySize bytes), is POSTed raw to bodyUrl in pieces,
//                               one after the other (never as JSON text)
//   fetch_send {rid}          → the answer's head {status, statusText, url, headers, rid}
//   fetch_read_body {rid}     → {url}: GET it to stream the answer's body
//   fetch_cancel {rid}        → stops the request; fetch_cancel_body {rid} stops its body
//
// Both internal endpoints live under app://localhost/__kestro/http/<token>/ where the token is
// a fresh random name of the request that only its caller learns.
#include <fcntl.h>
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <map>

#include "base/paths.h"
#include "base/text_utils.h"
#include "http/cookies.h"
#include "http/http_client.h"
#include "http/redirect.h"
#include "runtime/runtime.h"
#include "shell/services/http_fetch.h"
#include "shell/services/services.h"

// ------------------------------------------------------------------------------------------
// A GInputStream over a BodyPipe: WebKit reads it (on a GIO worker thread) as the body of the
// internal response endpoint.

namespace {

struct PipeStream {
  GInputStream parent;
  std::shared_ptr<kestro::shell::services::BodyPipe>* pipe;
};
struct PipeStreamClass {
  GInputStreamClass parent_class;
};

GType pipe_stream_get_type();
G_DEFINE_TYPE(PipeStream, pipe_stream, G_TYPE_INPUT_STREAM)

gssize pipe_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<PipeStream*>(stream);
  std::string why;
  const long n = (*self->pipe)->read(static_cast<char*>(buffer), count, why,
                                     [cancellable] { return cancellable && g_cancellable_is_cancelled(cancellable); });
  if (n < 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, why.c_str());
    return -1;
  }
  return n;
}

gboolean pipe_stream_close(GInputStream* stream, GCancellable*, GError**) {
  (*reinterpret_cast<PipeStream*>(stream)->pipe)->close_reader();
  return TRUE;
}

void pipe_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<PipeStream*>(object);
  (*self->pipe)->close_reader();
  delete self->pipe;
  G_OBJECT_CLASS(pipe_stream_parent_class)->finalize(object);
}

void pipe_stream_class_init(PipeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = pipe_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = pipe_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = pipe_stream_close;
}

void pipe_stream_init(PipeStream* self) { self->pipe = nullptr; }

GInputStream* pipe_stream_new(std::shared_ptr<kestro::shell::services::BodyPipe> pipe) {
  auto* s = static_cast<PipeStream*>(g_object_new(pipe_stream_get_type(), nullptr));
  s->pipe = new std::shared_ptr<kestro::shell::services::BodyPipe>(std::move(pipe));
  return G_INPUT_STREAM(s);
}

}  // namespace

namespace kestro::shell::services {
namespace {

constexpr uint64_t kMaxBody = (1ull << 30) + (1ull << 20);  // request and response bodies: 1 GiB of file plus 1 MiB of envelope
constexpr std::string_view kRoute = "/__kestro/http/";

struct FetchRequest {
  uint64_t rid = 0;
  std::string token;
  std::string method, url;
  net::Headers headers;
  std::optional<std::chrono::milliseconds> connect_timeout;
  uint32_t max_redirections = 20;
  bool has_body = false;
  uint64_t body_size = 0;      // announced by the page

  int body_fd = -1;            // the page's body, in an unnamed temporary file
  uint64_t body_received = 0;
  bool body_busy = false;      // a piece is being read
  bool body_complete = false;  // the whole body arrived
  std::string body_error;

  std::atomic<bool> cancel{false};
  std::shared_ptr<BodyPipe> pipe = std::make_shared<BodyPipe>();
  bool sent = false, worker_done = false, reader_seen = false;

  ~FetchRequest() {
    if (body_fd >= 0) ::close(body_fd);
  }
};

std::mutex g_mu;
std::map<uint64_t, std::shared_ptr<FetchRequest>> g_requests;
uint64_t g_next_rid = 1;

std::shared_ptr<FetchRequest> by_rid(uint64_t rid) {
  std::lock_guard lock(g_mu);
  auto it = g_requests.find(rid);
  return it == g_requests.end() ? nullptr : it->second;
}

std::shared_ptr<FetchRequest> by_token(std::string_view token) {
  std::lock_guard lock(g_mu);
  for (auto& [rid, r] : g_requests)
    if (r->token == token) return r;
  return nullptr;
}

void forget(uint64_t rid) {
  std::lock_guard lock(g_mu);
  g_requests.erase(rid);
}

std::shared_ptr<net::HttpClient> client() {
  static std::shared_ptr<net::HttpClient> c = [] {
    net::ClientOptions o;
    o.user_agent = "kestro-uploader";
    std::filesystem::path file;
    try {
      file = common::app_cache_dir() / ".cookies";
    } catch (const std::exception&) {
      file = std::filesystem::temp_directory_path() / "kestro-uploader.cookies";
    }
    o.cookies = net::CookieStore::open(file);
    return net::HttpClient::create(o);
  }();
  return c;
}

uint64_t rid_arg(const json& args) {
  if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_integer() || args["rid"].get<int64_t>() < 0)
    throw std::runtime_error("invalid args `rid`: expected a number");
  return args["rid"].get<uint64_t>();
}

std::string random_token() {
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char b : raw) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

// An HTTP token (RFC 9110): one or more visible characters other than the delimiters.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f || std::string_view("\"(),/:;<=>?@[\\]{}").find(ch) != std::string_view::npos)
      return false;
  }
  return true;
}

bool header_is_ours(const std::string& name) {
  const std::string n = common::to_lower_ascii(name);
  return n == "host" || n == "content-length" || n == "transfer-encoding" || n == "connection" || n == "cookie" ||
         n == "expect";
}

json head_json(const net::Response& r, const std::string& url, uint64_t rid) {
  json headers = json::array();
  for (const auto& [k, v] : r.headers) headers.push_back(json::array({k, v}));
  return {{"status", r.status}, {"statusText", ""}, {"url", url}, {"headers", headers}, {"rid", rid}};
}

// Runs the request on the calling (blocking-pool) thread: answers the head through respond,
// then streams the body into the request's pipe. Redirects are followed by the HTTP library's
// loop, each target checked against the fetch scope; past maxRedirections the page sees the
// redirect itself.
void perform(const std::shared_ptr<FetchRequest>& fr, const std::function<void(bool, json)>& respond) {
  net::Request req;
  req.method = fr->method;
  req.url = fr->url;
  req.cancel = &fr->cancel;
  req.connect_timeout = fr->connect_timeout;
  for (const auto& h : fr->headers)
    if (!header_is_ours(h.first)) req.headers.push_back(h);
  if (fr->has_body) req.body_file = "/proc/self/fd/" + std::to_string(fr->body_fd);

  bool answered = false;
  uint64_t received = 0;
  req.on_head = [&](const net::Response& head) {
    answered = true;
    respond(true, head_json(head, head.url, fr->rid));
    return true;
  };
  req.on_data = [&](const char* data, size_t size) {
    received += size;
    if (received > kMaxBody) return false;
    return fr->pipe->write(data, size);
  };
  net::RedirectRules rules;
  rules.max_hops = fr->max_redirections;
  rules.answer_past_limit = true;
  rules.check = [](const std::vector<std::string>&, const std::string& next) -> std::optional<std::string> {
    if (fetch_url_in_scope(next)) return std::nullopt;
    return scope_refusal(next);
  };
  const net::HttpResult res = net::send_following(*client(), std::move(req), rules);
  std::optional<std::string> failure;
  if (!res.ok()) {
    if (fr->cancel) failure = "Request canceled";
    else if (received > kMaxBody) failure = "the response body is larger than 1 GiB";
    else if (res.error->redirect) failure = res.error->chain.back();  // the reason alone
    else failure = res.error->joined();
  }
  if (!answered) respond(false, json(failure.value_or("the request ended without an answer")));
  fr->pipe->finish(answered ? failure : std::nullopt);
}

// ------------------------------------------------------------------------------------------
// Internal endpoints (UI thread)

void finish_status(WebKitURISchemeRequest* request, int status, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Reads the page's request body into the request's temporary file, one piece at a time.
struct BodyUpload {
  WebKitURISchemeRequest* request;
  GInputStream* stream;
  std::shared_ptr<FetchRequest> fr;
};

void body_upload_done(BodyUpload* up, int status, const std::string& text) {
  up->fr->body_busy = false;
  if (up->fr->body_received == up->fr->body_size && up->fr->body_error.empty()) up->fr->body_complete = true;
  finish_status(up->request, status, text);
  g_object_unref(up->request);
  g_object_unref(up->stream);
  delete up;
}

void body_upload_next(BodyUpload* up);

void body_upload_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* up = static_cast<BodyUpload*>(data);
  GError* err = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &err);
  if (!bytes) {
    up->fr->body_error = err ? err->message : "the body could not be read";
    if (err) g_error_free(err);
    body_upload_done(up, 500, up->fr->body_error);
    return;
  }
  gsize n = 0;
  const auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  if (n == 0) {
    g_bytes_unref(bytes);
    body_upload_done(up, 200, "");
    return;
  }
  up->fr->body_received += n;
  const bool too_large = up->fr->body_received > up->fr->body_size;
  bool ok = !too_large;
  for (gsize off = 0; ok && off < n;) {
    const ssize_t w = ::write(up->fr->body_fd, p + off, n - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else off += static_cast<gsize>(w);
  }
  g_bytes_unref(bytes);
  if (!ok) {
    up->fr->body_error = too_large ? "the request body is larger than announced" : "unable to keep the request body";
    body_upload_done(up, too_large ? 413 : 500, up->fr->body_error);
    return;
  }
  body_upload_next(up);
}

void body_upload_next(BodyUpload* up) {
  g_input_stream_read_bytes_async(up->stream, 1 << 20, G_PRIORITY_DEFAULT, nullptr, body_upload_read, up);
}

int open_body_file() {
  std::string dir;
  try {
    dir = common::app_cache_dir().string();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
  } catch (const std::exception&) {
  }
  for (const std::string& d : {dir, std::filesystem::temp_directory_path().string()}) {
    if (d.empty()) continue;
    const int fd = ::open(d.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string tmpl = d + "/.kestro-body-XXXXXX";
    const int fd2 = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd2 >= 0) {
      ::unlink(tmpl.c_str());
      return fd2;
    }
  }
  return -1;
}

void route(WebKitURISchemeRequest* request) {
  const char* p = webkit_uri_scheme_request_get_path(request);
  std::string_view path = p ? p : "";
  path.remove_prefix(std::min(path.size(), kRoute.size()));
  const auto slash = path.find('/');
  const std::string_view token = path.substr(0, slash);
  const std::string_view what = slash == std::string_view::npos ? "" : path.substr(slash + 1);
  auto fr = token.size() == 32 ? by_token(token) : nullptr;
  if (!fr) {
    finish_status(request, 404, "unknown request");
    return;
  }
  const char* m = webkit_uri_scheme_request_get_http_method(request);
  const std::string method = m ? m : "GET";
  if (what == "request" && method == "POST") {
    // One piece of the body, appended to what came before. The page sends its pieces as byte
    // arrays (a Blob body is not readable here), one after the other.
    if (!fr->has_body || fr->sent || fr->body_busy || fr->body_complete || !fr->body_error.empty()) {
      finish_status(request, 409, "the request takes no body now");
      return;
    }
    if (fr->body_fd < 0) fr->body_fd = open_body_file();
    if (fr->body_fd < 0) {
      finish_status(request, 500, "unable to keep the request body");
      return;
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {  // an empty piece
      finish_status(request, 200, "");
      return;
    }
    fr->body_busy = true;
    auto* up = new BodyUpload{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), body, fr};
    body_upload_next(up);
    return;
  }
  if (what == "response" && method == "GET") {
    if (!fr->sent) {
      finish_status(request, 409, "the request was not sent");
      return;
    }
    fr->pipe->attach();
    GInputStream* stream = pipe_stream_new(fr->pipe);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, -1);
    webkit_uri_scheme_response_set_status(resp, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(resp, "application/octet-stream");
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    bool done;
    {
      std::lock_guard lock(g_mu);
      fr->reader_seen = true;
      done = fr->worker_done;
    }
    if (done) forget(fr->rid);
    return;
  }
  finish_status(request, 405, "method not allowed");
}


}  // namespace

Service http() {
  Service s;
  s.name = "http";
  s.init = [](Shell& shell) {
    if (sodium_init() < 0) throw std::runtime_error("the random source could not start");
    shell.add_app_route(std::string(kRoute), route);
  };

  s.commands["fetch"] = [](ServiceCall& c) {
    const json cfg = c.args.is_object() && c.args.contains("clientConfig") ? c.args["clientConfig"] : json();
    if (!cfg.is_object() || !cfg.contains("url") || !cfg["url"].is_string())
      throw std::runtime_error("invalid args `clientConfig`: expected an object with a url");
    auto fr = std::make_shared<FetchRequest>();
    fr->url = cfg["url"].get<std::string>();
    if (!fetch_url_in_scope(fr->url)) throw std::runtime_error(scope_refusal(fr->url));
    fr->method = cfg.contains("method") && cfg["method"].is_string() ? cfg["method"].get<std::string>() : "GET";
    for (auto& ch : fr->method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (!is_token(fr->method)) throw std::runtime_error("invalid method: " + fr->method);
    if (cfg.contains("headers") && !cfg["headers"].is_null() && !cfg["headers"].is_array())
      throw std::runtime_error("invalid args `headers`: expected [name, value] pairs");
    if (cfg.contains("headers") && cfg["headers"].is_array()) {
      for (const auto& h : cfg["headers"]) {
        if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
          throw std::runtime_error("invalid args `headers`: expected [name, value] pairs");
        const std::string name = h[0].get<std::string>(), value = h[1].get<std::string>();
        // The name must be a token before it is compared with the reserved names: "Host " or
        // "Host\t" would slip past the comparison and still reach the server as Host.
        if (!is_token(name) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
          throw std::runtime_error("invalid header: " + name);
        fr->headers.emplace_back(name, value);
      }
    }
    if (cfg.contains("connectTimeout") && cfg["connectTimeout"].is_number_integer() && cfg["connectTimeout"].get<int64_t>() >= 0)
      fr->connect_timeout = std::chrono::milliseconds(cfg["connectTimeout"].get<uint64_t>());
    if (cfg.contains("maxRedirections") && cfg["maxRedirections"].is_number_integer() && cfg["maxRedirections"].get<int64_t>() >= 0)
      fr->max_redirections = static_cast<uint32_t>(std::min<uint64_t>(cfg["maxRedirections"].get<uint64_t>(), 50));
    if (cfg.contains("bodySize") && !cfg["bodySize"].is_null()) {
      if (!cfg["bodySize"].is_number_integer() || cfg["bodySize"].get<int64_t>() < 0)
        throw std::runtime_error("invalid args `bodySize`: expected a number");
      fr->body_size = cfg["bodySize"].get<uint64_t>();
      if (fr->body_size > kMaxBody) throw std::runtime_error("the request body is larger than 1 GiB");
      fr->has_body = true;
      fr->body_complete = fr->body_size == 0;
    }
    fr->token = random_token();
    {
      std::lock_guard lock(g_mu);
      fr->rid = g_next_rid++;
      g_requests[fr->rid] = fr;
    }
    const std::string base = "app://localhost" + std::string(kRoute) + fr->token;
    c.respond(true, json{{"rid", fr->rid}, {"bodyUrl", fr->has_body ? json(base + "/request") : json(nullptr)}});
  };

  s.commands["fetch_send"] = [](ServiceCall& c) {
    auto fr = by_rid(rid_arg(c.args));
    if (!fr) throw std::runtime_error("request not found");
    if (fr->sent) throw std::runtime_error("the request was already sent");
    if (fr->has_body && !fr->body_complete)
      throw std::runtime_error(fr->body_error.empty() ? "the request body has not arrived" : fr->body_error);
    if (fr->cancel) throw std::runtime_error("Request canceled");
    fr->sent = true;
    if (fr->has_body && fr->body_fd < 0) fr->body_fd = open_body_file();  // an empty body
    if (fr->has_body && fr->body_fd < 0) throw std::runtime_error("unable to keep the request body");
    if (fr->body_fd >= 0) ::lseek(fr->body_fd, 0, SEEK_SET);
    auto respond = c.respond;
    runtime::Runtime::get().spawn_blocking([fr, respond] {
      perform(fr, respond);
      bool drop;
      {
        std::lock_guard lock(g_mu);
        fr->worker_done = true;
        drop = fr->reader_seen || fr->cancel;
      }
      if (drop) {
        forget(fr->rid);
      } else {
        // Nobody read the body yet: keep what is buffered for a while, then let it go.
        const uint64_t rid = fr->rid;
        runtime::Runtime::get().after(std::chrono::seconds(60), [rid] { forget(rid); });
      }
    });
  };

  s.commands["fetch_read_body"] = [](ServiceCall& c) {
    auto fr = by_rid(rid_arg(c.args));
    if (!fr) throw std::runtime_error("request not found");
    c.respond(true, json{{"url", "app://localhost" + std::string(kRoute) + fr->token + "/response"}});
  };

  auto cancel = [](ServiceCall& c) {
    const uint64_t rid = rid_arg(c.args);
    if (auto fr = by_rid(rid)) {
      fr->cancel = true;
      fr->pipe->cancel();
      bool running;
      {
        std::lock_guard lock(g_mu);
        running = fr->sent && !fr->worker_done;
      }
      if (!running) forget(rid);
    }
    c.respond(true, json(nullptr));
  };
  s.commands["fetch_cancel"] = cancel;
  s.commands["fetch_cancel_body"] = cancel;
  return s;
}

}  // namespace kestro::shell::services
