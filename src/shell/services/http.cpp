// The HTTP service: the page's fetch through native code, limited to the fetch scope.
//
//   fetch {clientConfig}      → {rid, bodyUrl, responseUrl, chains}: the request is checked and
//                               kept; a body, when the page has one (bodySize bytes), is handed
//                               raw to bodyUrl by message (the call channel's bytes message, see
//                               add_bytes_route in shell.h), in pieces, one after the other (never as
//                               JSON text, never as an app:// request body). With bodyParts
//                               [{size} | {file}] the body is those parts in order: the bytes of
//                               the size parts, together, are handed to bodyUrl as above; a file
//                               part (a path in the asset scope) is read from disk by the
//                               transfer. The page's bytes may instead come with the call itself
//                               (the message's binary attachment, exactly the announced size):
//                               then bodyUrl is null and nothing is handed over
//   fetch_send {rid}          → the answer's head {status, statusText, url, headers, rid}
//   fetch_send {rid, after}   → the same, but the request goes out the moment the earlier request
//                               `after` gets an answer head of status 2xx, with no round trip
//                               through the page (a sender's next upload follows its current one
//                               at once). When that request is answered otherwise, fails, or was
//                               never sent, this one is not sent and the call fails with a text
//                               that begins with "the request was not sent"; the page may send it
//                               again later. fetch_cancel of a waiting request answers its
//                               fetch_send with "Request canceled"
//   fetch_read_body {rid}     → {url}: GET it to stream the answer's body (the same address as
//                               the fetch answer's responseUrl)
//   fetch_cancel {rid}        → stops the request; fetch_cancel_body {rid} stops its body
//
// A request that is not sent within five minutes of being made (or of its last body piece) is
// ended, and the files of its body are closed.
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
#include "base/regular_file.h"
#include "base/text_utils.h"
#include "base/write_all.h"
#include "http/cookies.h"
#include "http/header_rules.h"
#include "http/http_client.h"
#include "http/redirect.h"
#include "runtime/runtime.h"
#include "shell/asset_scope.h"
#include "shell/asset_stream.h"
#include "shell/protocols.h"
#include "shell/glib_ptr.h"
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
  const long n = (*self->pipe)->read(static_cast<char*>(buffer), count, why, [cancellable] {
    return cancellable && g_cancellable_is_cancelled(cancellable);
  });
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

void pipe_stream_init(PipeStream* self) {
  self->pipe = nullptr;
}

GInputStream* pipe_stream_new(std::shared_ptr<kestro::shell::services::BodyPipe> pipe) {
  auto* s = static_cast<PipeStream*>(g_object_new(pipe_stream_get_type(), nullptr));
  s->pipe = new std::shared_ptr<kestro::shell::services::BodyPipe>(std::move(pipe));
  return G_INPUT_STREAM(s);
}

}  // namespace

namespace kestro::shell::services {
namespace {

// Request and response bodies: 1 GiB, and room for a multipart envelope around a 1 GiB file.
constexpr uint64_t kMaxBody = (1ull << 30) + (1ull << 20);
constexpr std::string_view kRoute = "/__kestro/http/";

struct FetchRequest {
  uint64_t rid = 0;
  std::string token;
  std::string method, url;
  http::Headers headers;
  std::optional<std::chrono::milliseconds> connect_timeout;
  uint32_t max_redirections = 20;
  bool has_body = false;
  uint64_t body_size = 0;  // announced by the page: the bytes it POSTs to bodyUrl
  // The body in order: the page's bytes (a stretch of the temporary file) and local files
  // (opened when the request is made, read by the transfer).
  struct Part {
    uint64_t size = 0;
    int file_fd = -1;  // -1: the next `size` bytes of the page's body
  };
  std::vector<Part> parts;

  // The page's body as it arrived: the files of its pieces in order (the sealed memory files the
  // page handed over, or a temporary file of the bytes that came with the call).
  struct Piece {
    int fd = -1;
    uint64_t size = 0;
  };
  std::vector<Piece> page_pieces;
  uint64_t body_received = 0;
  bool body_complete = false;  // the whole body arrived
  std::string body_error;

  std::atomic<bool> cancel{false};
  // When the request was made or last heard from while not sent (under g_mu): one that stays
  // unsent past the bound is ended and its files closed.
  std::chrono::steady_clock::time_point touched = std::chrono::steady_clock::now();
  std::shared_ptr<BodyPipe> pipe = std::make_shared<BodyPipe>();
  std::atomic<bool> sent{false};
  bool worker_done = false, reader_seen = false;

  // Chained sends (under g_mu). The status of the answer head once it came, -1 when the transfer
  // ended without one; the request waiting to follow this one and its fetch_send's answer.
  int head_status = 0;
  std::shared_ptr<FetchRequest> follower;
  std::function<void(bool, json)> follower_respond;
  bool chained = false;  // this request waits on an earlier one

  ~FetchRequest() {
    for (const Piece& p : page_pieces) ::close(p.fd);
    for (const Part& p : parts)
      if (p.file_fd >= 0) ::close(p.file_fd);
  }

  // The body as ranges of files for the transfer: each byte part takes the next bytes of the
  // page's pieces, across as many pieces as it spans.
  std::vector<http::Request::FileRange> body_ranges() const {
    std::vector<http::Request::FileRange> out;
    const auto fd_path = [](int fd) { return "/proc/self/fd/" + std::to_string(fd); };
    size_t piece = 0;
    uint64_t offset = 0;  // in page_pieces[piece]
    for (const Part& p : parts) {
      if (p.size == 0) continue;
      if (p.file_fd >= 0) {
        out.push_back({fd_path(p.file_fd), 0, p.size});
        continue;
      }
      for (uint64_t left = p.size; left > 0 && piece < page_pieces.size();) {
        const uint64_t n = std::min(left, page_pieces[piece].size - offset);
        if (n > 0) out.push_back({fd_path(page_pieces[piece].fd), offset, n});
        left -= n;
        offset += n;
        if (offset == page_pieces[piece].size) {
          ++piece;
          offset = 0;
        }
      }
    }
    if (out.empty()) out.push_back({"/dev/null", 0, 0});  // an empty body
    return out;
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

// The request was heard from: its wait unsent starts again.
void touch(FetchRequest& fr) {
  std::lock_guard lock(g_mu);
  fr.touched = std::chrono::steady_clock::now();
}

// How the requests forgotten lately ended (the status of their answer head, -1 without one): a
// request told to follow one of them learns whether to go.
std::map<uint64_t, int> g_outcomes;
constexpr size_t kOutcomesKept = 1024;

void forget(uint64_t rid) {
  std::lock_guard lock(g_mu);
  const auto it = g_requests.find(rid);
  if (it == g_requests.end()) return;
  if (it->second->sent && !it->second->chained) {
    g_outcomes[rid] = it->second->head_status == 0 ? -1 : it->second->head_status;
    if (g_outcomes.size() > kOutcomesKept) g_outcomes.erase(g_outcomes.begin());
  }
  g_requests.erase(it);
}

constexpr std::string_view kNotSent = "the request was not sent: ";
const std::string kNotSuccess = std::string(kNotSent) + "the earlier request was not answered with success";

std::shared_ptr<http::HttpClient> client() {
  static std::shared_ptr<http::HttpClient> c = [] {
    http::ClientOptions o;
    o.user_agent = "kestro-uploader";
    std::filesystem::path file;
    try {
      file = base::app_cache_dir() / ".cookies";
    } catch (const std::exception&) {
      file = std::filesystem::temp_directory_path() / "kestro-uploader.cookies";
    }
    o.cookies = http::CookieStore::open(file);
    return http::HttpClient::create(o);
  }();
  return c;
}

using K = ipc::ArgKind;

uint64_t rid_arg(const ServiceCall& c) {
  return decode_args(c, {{"rid", K::Count}}).count("rid");
}

// The page's clientConfig as given: shapes and types are checked here, with the bridge's
// refusals; what the values may be (the scope, tokens, files) is checked when the request is made.
struct FetchConfig {
  struct BodyPart {
    uint64_t size = 0;
    std::optional<std::string> file;  // a local file; else `size` bytes of the page's body
  };
  std::string url;
  std::optional<std::string> method;
  http::Headers headers;
  std::optional<uint64_t> connect_timeout_ms, body_size;
  std::optional<uint32_t> max_redirections;
  std::optional<std::vector<BodyPart>> body_parts;
};

// [[name, value], …]; absent or null: none.
std::any header_pairs(const json& v) {
  http::Headers out;
  if (v.is_null()) return out;
  if (!v.is_array()) throw std::runtime_error("expected [name, value] pairs");
  for (const auto& h : v) {
    if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
      throw std::runtime_error("expected [name, value] pairs");
    out.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
  }
  return out;
}

// [{size} | {file}, …]; absent or null: none.
std::any body_parts(const json& v) {
  using Parts = std::vector<FetchConfig::BodyPart>;
  if (v.is_null()) return std::optional<Parts>();
  if (!v.is_array()) throw std::runtime_error("expected [{size} | {file}] parts");
  Parts out;
  for (const auto& p : v) {
    FetchConfig::BodyPart part;
    if (p.is_object() && p.contains("size") && p["size"].is_number_integer() && p["size"].get<int64_t>() >= 0)
      part.size = p["size"].get<uint64_t>();
    else if (p.is_object() && p.contains("file") && p["file"].is_string())
      part.file = p["file"].get<std::string>();
    else
      throw std::runtime_error("expected [{size} | {file}] parts");
    out.push_back(std::move(part));
  }
  return std::optional<Parts>(std::move(out));
}

// The members' refusals name the member ("invalid args `bodyParts` for command `fetch`: …").
std::any fetch_config(const json& v) {
  if (!v.is_object()) throw std::runtime_error("expected an object with a url");
  const ipc::Args a = ipc::decode_json_args("fetch",
                                            {{"url", K::Text},
                                             {"method", K::OptText},
                                             {"headers", K::OptRecord},
                                             {"connectTimeout", K::OptMillis},
                                             {"maxRedirections", K::OptCount},
                                             {"bodyParts", K::OptRecord},
                                             {"bodySize", K::OptU64}},
                                            v, {{"headers", header_pairs}, {"bodyParts", body_parts}});
  FetchConfig cfg;
  cfg.url = a.text("url");
  cfg.method = a.opt_text("method");
  cfg.headers = a.record<http::Headers>("headers");
  cfg.connect_timeout_ms = a.opt_millis("connectTimeout");
  cfg.max_redirections = a.opt_count("maxRedirections");
  cfg.body_parts = a.record<std::optional<std::vector<FetchConfig::BodyPart>>>("bodyParts");
  cfg.body_size = a.opt_u64("bodySize");
  return cfg;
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

using http::is_client_owned_header;
using http::is_http_token;

void release_follower(const std::shared_ptr<FetchRequest>& fr, int status);
void not_sent(const std::shared_ptr<FetchRequest>& fr);

json head_json(const http::Response& r, const std::string& url, uint64_t rid) {
  json headers = json::array();
  for (const auto& [k, v] : r.headers) headers.push_back(json::array({k, v}));
  return {{"status", r.status}, {"statusText", ""}, {"url", url}, {"headers", headers}, {"rid", rid}};
}

// Runs the request on the calling (blocking-pool) thread: answers the head through respond,
// then streams the body into the request's pipe. Redirects are followed by the HTTP library's
// loop, each target checked against the fetch scope; past maxRedirections the page sees the
// redirect itself.
void perform(const std::shared_ptr<FetchRequest>& fr, const std::function<void(bool, json)>& respond) {
  http::Request req;
  req.method = fr->method;
  req.url = fr->url;
  req.cancel = &fr->cancel;
  req.connect_timeout = fr->connect_timeout;
  for (const auto& h : fr->headers)
    if (!is_client_owned_header(h.first)) req.headers.push_back(h);
  if (fr->has_body) req.body_ranges = fr->body_ranges();

  bool answered = false;
  uint64_t received = 0;
  req.on_head = [&](const http::Response& head) {
    answered = true;
    respond(true, head_json(head, head.url, fr->rid));
    release_follower(fr, head.status);
    return true;
  };
  req.on_data = [&](const char* data, size_t size) {
    received += size;
    if (received > kMaxBody) return false;
    return fr->pipe->write(data, size);
  };
  http::RedirectRules rules;
  rules.max_hops = fr->max_redirections;
  rules.answer_past_limit = true;
  rules.check = [](const std::vector<std::string>&, const std::string& next) -> std::optional<std::string> {
    if (fetch_url_in_scope(next)) return std::nullopt;
    return scope_refusal(next);
  };
  const http::HttpResult res = http::send_following(*client(), std::move(req), rules);
  std::optional<std::string> failure;
  if (!res.ok()) {
    if (fr->cancel)
      failure = "Request canceled";
    else if (received > kMaxBody)
      failure = "the response body is larger than 1 GiB";
    else if (res.error->redirect)
      failure = res.error->chain.back();  // the reason alone
    else
      failure = res.error->joined();
  }
  if (!answered) {
    respond(false, json(failure.value_or("the request ended without an answer")));
    release_follower(fr, -1);
  }
  fr->pipe->finish(answered ? failure : std::nullopt);
}

// Runs the request on the blocking pool; the request is forgotten once its body was read (or
// nobody came for it).
void start_transfer(const std::shared_ptr<FetchRequest>& fr, std::function<void(bool, json)> respond) {
  runtime::Runtime::get().spawn_blocking([fr, respond = std::move(respond)] {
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
}

// The earlier request's head came (status) or it ended without one (-1): the request waiting on
// it goes out now on a success, or is told it was not sent.
void release_follower(const std::shared_ptr<FetchRequest>& fr, int status) {
  std::shared_ptr<FetchRequest> next;
  std::function<void(bool, json)> respond;
  {
    std::lock_guard lock(g_mu);
    fr->head_status = status;
    next = std::move(fr->follower);
    respond = std::move(fr->follower_respond);
    fr->follower = nullptr;
    fr->follower_respond = nullptr;
    if (next) next->chained = false;
  }
  if (!next) return;
  if (status >= 200 && status <= 299 && !next->cancel) {
    start_transfer(next, std::move(respond));
    return;
  }
  next->sent = false;
  respond(false, json(next->cancel ? std::string("Request canceled") : kNotSuccess));
  not_sent(next);
}

// A request that was to go after an earlier one did not: the one waiting on it does not go either.
void not_sent(const std::shared_ptr<FetchRequest>& fr) {
  release_follower(fr, -1);
  std::lock_guard lock(g_mu);
  fr->head_status = 0;  // it may still be sent on its own
  fr->touched = std::chrono::steady_clock::now();
}

// A cancelled request that waits on an earlier one stops waiting: its fetch_send is answered.
void unchain_cancelled(const std::shared_ptr<FetchRequest>& fr) {
  std::function<void(bool, json)> respond;
  {
    std::lock_guard lock(g_mu);
    if (!fr->chained) return;
    fr->chained = false;
    for (auto& [rid, r] : g_requests)
      if (r->follower == fr) {
        respond = std::move(r->follower_respond);
        r->follower = nullptr;
        r->follower_respond = nullptr;
      }
  }
  fr->sent = false;
  if (respond) respond(false, json("Request canceled"));
  not_sent(fr);
}

// ------------------------------------------------------------------------------------------
// Internal endpoints (UI thread)

void finish_status(WebKitURISchemeRequest* request, int status, const std::string& text) {
  ProtocolAnswer a;
  a.status = status;
  a.content_type = "text/plain";
  a.body.assign(text.begin(), text.end());
  finish_scheme_request(request, a);
}

int open_body_file() {
  std::filesystem::path cache;
  try {
    cache = base::app_cache_dir();
    std::error_code ec;
    std::filesystem::create_directories(cache, ec);
  } catch (const std::exception&) {
  }
  return base::open_unnamed_temp_file({cache, std::filesystem::temp_directory_path()});
}

// One piece of the page's body (a sealed file of `size` bytes), appended to what came before: the
// request keeps a copy of the descriptor and the transfer reads the file itself (UI thread: pieces
// arrive one after the other).
BytesAnswer take_body_piece(FetchRequest& fr, int fd, uint64_t size) {
  if (!fr.has_body || fr.sent || fr.body_complete || !fr.body_error.empty())
    return {409, "the request takes no body now"};
  touch(fr);
  if (size > fr.body_size - fr.body_received) {
    fr.body_error = "the request body is larger than announced";
    return {413, fr.body_error};
  }
  if (size > 0) {
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) {
      fr.body_error = "unable to keep the request body";
      return {500, fr.body_error};
    }
    fr.page_pieces.push_back({kept, size});
  }
  fr.body_received += size;
  if (fr.body_received == fr.body_size) fr.body_complete = true;
  return {200, ""};
}

// Keeps the page's bytes that came with the fetch call: the whole of them, at once.
void keep_call_bytes(FetchRequest& fr, const std::vector<uint8_t>& bytes) {
  if (!fr.has_body || bytes.size() != fr.body_size)
    throw std::runtime_error("the bytes sent with the request are not the body announced");
  const int fd = open_body_file();
  if (fd < 0) throw std::runtime_error("unable to keep the request body");
  fr.page_pieces.push_back({fd, bytes.size()});
  if (!base::write_all(fd, bytes.data(), bytes.size())) throw std::runtime_error("unable to keep the request body");
  fr.body_received = bytes.size();
  fr.body_complete = true;
}

// A file part of a body: the path must name a regular file inside the asset scope. It is opened
// once and what was opened is checked (the asset protocol's own open), so a link swapped in
// between or a FIFO gains nothing. Answers the open file and its size. Blocking pool.
std::pair<int, uint64_t> open_file_part(const std::string& path) {
  ScopedFile opened = open_in_scope(shell::AssetScope::global(), path);
  if (!opened.file) {
    // (a NUL in the name shows as "\0": the text would end there)
    if (opened.named_in_scope) throw std::runtime_error("unable to read the body file: " + base::printable_path(path));
    throw std::runtime_error("path not allowed on the asset scope: " + base::printable_path(path));
  }
  const int fd = opened.file->fd;
  opened.file->fd = -1;  // the request owns it from here on
  return {fd, opened.size};
}

// A request that is never sent holds its files and its body until this long after it was made
// or last heard from.
std::atomic<int64_t> g_unsent_bound_ms{5 * 60 * 1000};

// Looks at the request again after a while: one that waits unsent and untouched past the bound
// is ended and let go (its files close with it). Ends by itself once the request is forgotten.
void watch_unsent(uint64_t rid) {
  const auto bound = std::chrono::milliseconds(g_unsent_bound_ms.load());
  runtime::Runtime::get().after(std::max(bound / 4, std::chrono::milliseconds(10)), [rid] {
    std::shared_ptr<FetchRequest> ended;
    {
      std::lock_guard lock(g_mu);
      const auto it = g_requests.find(rid);
      if (it == g_requests.end()) return;
      const auto& fr = it->second;
      const auto idle = std::chrono::steady_clock::now() - fr->touched;
      if (!fr->sent && idle >= std::chrono::milliseconds(g_unsent_bound_ms.load())) {
        ended = fr;
        g_requests.erase(it);
      }
    }
    if (!ended) {
      watch_unsent(rid);
      return;
    }
    ended->cancel = true;
    ended->pipe->cancel();
  });
}

// Checks the page's request and keeps it, with its open files and the bytes that came with
// the call; answers the handle. Throws the refusal. Blocking pool.
json make_request(const FetchConfig& cfg, const std::vector<uint8_t>& bytes) {
  auto fr = std::make_shared<FetchRequest>();
  fr->url = cfg.url;
  if (!fetch_url_in_scope(fr->url)) throw std::runtime_error(scope_refusal(fr->url));
  fr->method = cfg.method.value_or("GET");
  for (auto& ch : fr->method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (!is_http_token(fr->method)) throw std::runtime_error("invalid method: " + fr->method);
  for (const auto& [name, value] : cfg.headers) {
    // The name must be a token before it is compared with the reserved names: "Host " or
    // "Host\t" would slip past the comparison and still reach the server as Host.
    if (!is_http_token(name) || !http::is_http_field_value(value)) throw std::runtime_error("invalid header: " + name);
    fr->headers.emplace_back(name, value);
  }
  if (cfg.connect_timeout_ms) fr->connect_timeout = std::chrono::milliseconds(*cfg.connect_timeout_ms);
  if (cfg.max_redirections) fr->max_redirections = std::min<uint32_t>(*cfg.max_redirections, 50);
  if (cfg.body_parts) {
    uint64_t total = 0;
    for (const auto& p : *cfg.body_parts) {
      FetchRequest::Part part;
      if (p.file) {
        std::tie(part.file_fd, part.size) = open_file_part(*p.file);
      } else {
        part.size = p.size;
        fr->body_size += part.size;
      }
      fr->parts.push_back(part);
      total += part.size;
      if (total > kMaxBody) throw std::runtime_error("the request body is larger than 1 GiB");
    }
    fr->has_body = true;
    fr->body_complete = fr->body_size == 0;
  } else if (cfg.body_size) {
    fr->body_size = *cfg.body_size;
    if (fr->body_size > kMaxBody) throw std::runtime_error("the request body is larger than 1 GiB");
    fr->has_body = true;
    fr->body_complete = fr->body_size == 0;
    fr->parts.push_back({fr->body_size, -1});
  }
  if (!bytes.empty()) keep_call_bytes(*fr, bytes);
  fr->token = random_token();
  {
    std::lock_guard lock(g_mu);
    fr->rid = g_next_rid++;
    g_requests[fr->rid] = fr;
    fr->touched = std::chrono::steady_clock::now();
  }
  watch_unsent(fr->rid);
  const std::string base = "app://localhost" + std::string(kRoute) + fr->token;
  const bool takes_bytes = !fr->body_complete &&
                           std::any_of(fr->parts.begin(), fr->parts.end(), [](const auto& p) { return p.file_fd < 0; });
  return json{{"rid", fr->rid},
              {"bodyUrl", takes_bytes ? json(base + "/request") : json(nullptr)},
              {"responseUrl", base + "/response"},
              {"chains", true}};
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
  if (what == "request") {
    // The body comes by message only (take_body_piece); an app:// request's body is not read.
    finish_status(request, 405, "the request body is taken by message only");
    return;
  }
  if (what == "response" && method == "GET") {
    if (!fr->sent) {
      finish_status(request, 409, "the request was not sent");
      return;
    }
    fr->pipe->attach();
    auto stream = adopt(pipe_stream_new(fr->pipe));
    auto resp = adopt(webkit_uri_scheme_response_new(stream.get(), -1));
    webkit_uri_scheme_response_set_status(resp.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(resp.get(), "application/octet-stream");
    webkit_uri_scheme_request_finish_with_response(request, resp.get());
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

BytesAnswer take_request_bytes(std::string_view path, int fd, uint64_t size) {
  if (path.substr(0, kRoute.size()) != kRoute) return {404, "unknown request"};
  path.remove_prefix(kRoute.size());
  const auto slash = path.find('/');
  auto fr = slash == 32 ? by_token(path.substr(0, slash)) : nullptr;
  if (!fr || path.substr(slash + 1) != "request") return {404, "unknown request"};
  return take_body_piece(*fr, fd, size);
}

void set_unsent_request_bound(std::chrono::milliseconds bound) {
  g_unsent_bound_ms = bound.count();
}

Service http() {
  Service s;
  s.name = "http";
  s.init = [](Shell& shell) {
    if (sodium_init() < 0) throw std::runtime_error("the random source could not start");
    shell.add_app_route(std::string(kRoute), route);
    add_bytes_route(std::string(kRoute), [](const std::shared_ptr<ShellWindow>&, std::string_view path, int fd,
                                            uint64_t size) { return take_request_bytes(path, fd, size); });
  };

  s.commands["fetch"] = [](ServiceCall& c) {
    FetchConfig cfg = decode_args(c, {{"clientConfig", K::Record}}, {{"clientConfig", fetch_config}})
                          .record<FetchConfig>("clientConfig");
    // Files are opened and the page's bytes kept on the blocking pool: no window waits on a disk.
    runtime::Runtime::get().spawn_blocking(
        [cfg = std::move(cfg), bytes = std::move(c.bytes), respond = c.respond]() mutable {
          try {
            respond(true, make_request(cfg, bytes));
          } catch (const std::exception& e) {
            respond(false, json(e.what()));
          }
        });
  };

  s.commands["fetch_send"] = [](ServiceCall& c) {
    const ipc::Args a = decode_args(c, {{"rid", K::Count}, {"after", K::OptCount}});
    auto fr = by_rid(a.count("rid"));
    if (!fr) throw std::runtime_error("request not found");
    if (fr->sent) throw std::runtime_error("the request was already sent");
    if (fr->has_body && !fr->body_complete)
      throw std::runtime_error(fr->body_error.empty() ? "the request body has not arrived" : fr->body_error);
    if (fr->cancel) throw std::runtime_error("Request canceled");
    if (const auto after = a.opt_count("after")) {
      std::lock_guard lock(g_mu);
      const auto it = g_requests.find(*after);
      const std::shared_ptr<FetchRequest> earlier = it == g_requests.end() ? nullptr : it->second;
      const auto ended = g_outcomes.find(*after);
      if (!earlier && ended != g_outcomes.end()) {
        // the earlier request is over
        if (ended->second < 200 || ended->second > 299) throw std::runtime_error(kNotSuccess);
      } else if (!earlier || earlier == fr || !earlier->sent || earlier->follower) {
        throw std::runtime_error(std::string(kNotSent) + "no earlier request to follow");
      } else if (earlier->head_status == 0) {
        // waits for the earlier request's head
        fr->sent = true;
        fr->chained = true;
        earlier->follower = fr;
        earlier->follower_respond = c.respond;
        return;
      } else if (earlier->head_status < 200 || earlier->head_status > 299) {
        throw std::runtime_error(kNotSuccess);
      }
    }
    fr->sent = true;
    start_transfer(fr, c.respond);
  };

  s.commands["fetch_read_body"] = [](ServiceCall& c) {
    auto fr = by_rid(rid_arg(c));
    if (!fr) throw std::runtime_error("request not found");
    c.respond(true, json{{"url", "app://localhost" + std::string(kRoute) + fr->token + "/response"}});
  };

  auto cancel = [](ServiceCall& c) {
    const uint64_t rid = rid_arg(c);
    if (auto fr = by_rid(rid)) {
      fr->cancel = true;
      unchain_cancelled(fr);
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
