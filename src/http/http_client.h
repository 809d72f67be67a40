#pragma once
// The application's one HTTP client, a thin layer over libcurl shared by the downloads, the
// network diagnostics, the NAS client and the video tools.
//
//   ClientOptions o;                      // defaults: system roots, proxy from the environment
//   o.connect_timeout = std::chrono::seconds(20);
//   auto client = HttpClient::create(o);  // throws HttpError when the client cannot be built
//   Request r{.url = "https://host/path"};
//   HttpResult res = client->send(r);
//   if (!res.ok()) log(res.error->joined());   // "top text ↳ cause ↳ cause"
//   else use(res.response.status, res.response.body);
//
// Redirects are never followed by the library: a 3xx comes back with its Location, and
// send_following() follows them by hand under a caller's policy.
//
// A client is safe to use from many threads at once; it keeps a small pool of idle handles so
// connections are reused between requests of the same client.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro::http {

using Headers = std::vector<std::pair<std::string, std::string>>;
class CookieStore;

// A failed request: its chain of texts (the top-level text first, then each cause, nearest
// first; every link is one sentence) and what kind of failure it was.
struct HttpError {
  std::vector<std::string> chain;

  bool timeout = false;         // a time limit expired (connect, whole request, idle)
  bool connect = false;         // the connection could not be established (DNS, TCP, TLS, proxy)
  bool dns = false;             // the name did not resolve
  bool tls = false;             // TLS handshake or certificate failure
  bool refused = false;         // the connection was refused
  bool reset = false;           // the connection was reset or closed before the answer was complete
  bool request_sent = false;    // (part of) the request went out before the failure
  bool head_received = false;   // the answer's status and headers had arrived
  bool cancelled = false;       // the caller's cancel flag or a callback stopped it
  bool body_too_large = false;  // the body passed Request::max_body
  bool redirect = false;        // a redirect was refused by the policy
  int curl_code = 0;            // CURLcode, 0 when the failure is not libcurl's
  int os_errno = 0;             // errno of the failing socket call, when known

  // The top-level text alone.
  const std::string& text() const;
  // Every link joined, top first (default separator " ↳ ").
  std::string joined(std::string_view separator = " \u21b3 ") const;

  static HttpError make(std::string top);
  HttpError& caused_by(std::string cause);
};

// Thrown by HttpClient::create.
struct HttpClientBuildError : std::exception {
  HttpError error;
  explicit HttpClientBuildError(HttpError e) : error(std::move(e)) {}
  const char* what() const noexcept override { return error.text().c_str(); }
};

enum class HttpVersion {
  Auto,       // TLS offers HTTP/2 and HTTP/1.1 (server picks); plain http uses HTTP/1.1
  Http1Only,  // HTTP/1.1 always
};

enum class ProxyMode {
  FromEnvironment,  // http_proxy / https_proxy / all_proxy / no_proxy
  None,             // never a proxy, whatever the environment says
  Explicit,         // ClientOptions::proxy
};

struct ClientOptions {
  // 0 = no limit of our own (libcurl's connect default applies to connect_timeout).
  std::chrono::milliseconds connect_timeout{0};
  // Whole request, from the start of connecting to the end of the body.
  std::chrono::milliseconds total_timeout{0};
  // Silence while the request runs: no byte received or sent for this long aborts it.
  std::chrono::milliseconds idle_timeout{0};

  HttpVersion version = HttpVersion::Auto;
  ProxyMode proxy_mode = ProxyMode::FromEnvironment;
  std::string proxy;  // "http://host:port" for ProxyMode::Explicit

  // PEM file of further trusted roots, added to the system's roots (tests use their own CA).
  std::filesystem::path extra_ca_file;
  // Trust on first use: accept any certificate (no chain or name check). The peer
  // certificate's SHA-256 fingerprint is reported in Response::peer_sha256 either way.
  bool accept_any_certificate = false;
  // With accept_any_certificate: when not empty, only a peer whose certificate has this
  // SHA-256 fingerprint (lower-case hex, colons allowed) is accepted; the handshake fails otherwise.
  std::string pinned_sha256;

  // "host:port:address" entries, as curl's --resolve: the names still go in SNI and Host.
  std::vector<std::string> resolve;
  // "host:port:connect-host:connect-port" entries, as curl's --connect-to (empty parts = any).
  std::vector<std::string> connect_to;

  // Sent with every request before the request's own headers.
  Headers default_headers;
  // Empty: no User-Agent header at all.
  std::string user_agent;

  // Cookies received and sent by every request of the client (http/cookies.h); none when null.
  std::shared_ptr<CookieStore> cookies;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;

  // The body: from memory, or streamed from a file (body_file wins when set), or streamed from
  // ranges of files one after the other (body_ranges wins over both).
  std::optional<std::string> body;
  std::filesystem::path body_file;
  struct FileRange {
    std::filesystem::path path;
    uint64_t offset = 0;
    uint64_t length = 0;
  };
  std::vector<FileRange> body_ranges;
  // Called as the body goes out: (bytes sent, total bytes).
  std::function<void(uint64_t sent, uint64_t total)> on_upload_progress;

  // Stop as soon as the final answer's head is in; the body is not read (the request succeeds).
  bool head_only = false;

  // Body into Response::body, refused (error body_too_large) past this many bytes.
  uint64_t max_body = UINT64_MAX;
  // Called once with the final answer's head (status >= 200), before any body byte.
  // Returning false stops the request (error cancelled, head_received).
  std::function<bool(const struct Response& head)> on_head;
  // When set, body bytes go here instead of Response::body. Returning false stops the
  // request (error cancelled).
  std::function<bool(const char* data, size_t size)> on_data;

  // Per-request limits in place of the client's (nullopt: the client's; a total of 0 expires at
  // once, without a request).
  std::optional<std::chrono::milliseconds> total_timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;

  // Set to true from any thread to stop the request (error cancelled).
  const std::atomic<bool>* cancel = nullptr;

  static Request get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
  }
};

struct Response {
  int status = 0;            // 0 until a head arrived
  std::string http_version;  // "1.1", "2"
  Headers headers;           // in the order received, names as sent
  uint64_t header_bytes = 0;
  std::string body;
  std::string url;          // the URL this answer came from
  std::string peer_sha256;  // lower-case hex of the peer certificate, https only

  // First header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // Content-Length when present and a plain number.
  std::optional<uint64_t> content_length() const;
  bool is_redirect() const;  // 301, 302, 303, 307, 308 with a Location
};

struct HttpResult {
  Response response;  // filled as far as the request got
  std::optional<HttpError> error;
  bool ok() const { return !error.has_value(); }
};

// Decides on one redirect: visited holds the URLs requested so far in this chain (first
// request first), next the target. nullopt = follow; a text = refuse, with that reason.
using RedirectPolicy =
    std::function<std::optional<std::string>(const std::vector<std::string>& visited, const std::string& next)>;

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  // Throws HttpClientBuildError (e.g. an extra CA file that cannot be read).
  static std::shared_ptr<HttpClient> create(ClientOptions options = {});
  ~HttpClient();

  HttpResult send(const Request& request) const;
  // send() that follows redirects (http/redirect.h) with the policy as the check of each hop.
  HttpResult send_following(const Request& request, const RedirectPolicy& policy) const;

  const ClientOptions& options() const { return options_; }

  struct Impl;

 private:
  explicit HttpClient(ClientOptions options);
  ClientOptions options_;
  std::unique_ptr<Impl> impl_;
};

// The URL as error texts quote it: without user information, query or fragment (they may
// hold passwords and signatures).
std::string url_for_messages(const std::string& url);

// Resolves a reference (absolute or relative) against a base URL; nullopt when it cannot.
std::optional<std::string> resolve_reference(const std::string& base, const std::string& reference);

}  // namespace kestro::http
