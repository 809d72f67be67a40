/*
 * Runs an API request directly and, if that fails, a second time with the proxy settings of the
 * environment. api_fetch checks the address and method, takes the clients from ApiClients and
 * hands each try to perform_api_request, which checks the headers, follows redirects and decodes
 * the body. That function returns failures as values, so api_fetch can decide on the second try
 * and report both error chains. The two clients are built on first use and shared between calls.
 */
#include "netdiag/api_fetch.h"

#include <chrono>
#include <limits>

#include "base/error.h"
#include "base/build_settings.h"
#include "http/fetch_scope.h"
#include "base/text_utils.h"
#include "netdiag/charset.h"
#include "netdiag/probe.h"
#include "netdiag/redirects.h"

namespace kestro::netdiag {

namespace {

constexpr std::string_view kChainLink = " \u21b3 ";

// The characters HTTP allows in a token, such as a method or a header name.
bool is_tchar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!is_tchar(c)) return false;
  return true;
}

// Refuses control bytes except tab, so a line break in a value can't begin another header. Bytes
// from 0x80 up pass, which lets UTF-8 text through.
bool value_ok(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

std::string join(const std::vector<std::string>& chain, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (i) out += sep;
    out += chain[i];
  }
  return out;
}

// Capped at the largest `long`, because a greater unsigned value could turn negative in the signed
// millisecond count.
std::chrono::milliseconds to_ms(uint64_t ms) {
  constexpr uint64_t cap = static_cast<uint64_t>(std::numeric_limits<long>::max());
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms > cap ? cap : ms));
}

http::HttpError request_error(const std::string& url, std::string cause) {
  return http::HttpError::make("error building request for url (" + url_for_text(url) + ")")
      .caused_by(std::move(cause));
}

// Guards g_global, the pointer only; building the clients inside is guarded by each slot's once
// flag.
std::mutex g_global_mu;
std::shared_ptr<ApiClients> g_global;

}  // namespace

json ApiFetchResult::to_json() const {
  json j;
  j["status"] = status;
  j["body"] = body;
  j["viaProxy"] = via_proxy;
  // Measures the headers of the request as the caller gave them, not those of the answer.
  j["headerBytes"] = header_bytes;
  return j;
}

ApiClients::ApiClients(ApiTuning tuning) : tuning_(std::move(tuning)) {}

http::ClientOptions ApiClients::options_for(bool direct) const {
  http::ClientOptions o;
  o.user_agent = "KestroUploader/" + std::string(settings::kAppVersion);
  o.version = http::HttpVersion::Http1Only;
  o.connect_timeout = std::chrono::seconds(15);
  o.proxy_mode = direct ? http::ProxyMode::None : http::ProxyMode::FromEnvironment;
  // Applied last, so the tuning can override any of the settings above, separately for the direct
  // and the proxied client.
  if (tuning_) tuning_(o, direct);
  return o;
}

// Slot 1 holds the direct client, slot 0 the proxied one. call_once makes simultaneous first
// callers wait for a single build. A build error is stored, not thrown, inside it, so the build
// isn't repeated and later calls throw the same text.
std::shared_ptr<http::HttpClient> ApiClients::shared_api_client(bool direct) {
  Slot& slot = slots_[direct ? 1 : 0];
  std::call_once(slot.once, [&] {
    const http::ClientOptions wanted = options_for(direct);
    try {
      slot.client = http::HttpClient::create(wanted);
      return;
    } catch (const http::HttpClientBuildError&) {
    }
    // The HTTP client's defaults; only where the machine's trust and name mapping come from
    // is kept.
    http::ClientOptions fallback;
    fallback.extra_ca_file = wanted.extra_ca_file;
    fallback.resolve = wanted.resolve;
    fallback.connect_to = wanted.connect_to;
    try {
      slot.client = http::HttpClient::create(fallback);
    } catch (const http::HttpClientBuildError& e) {
      slot.build_error = e.error.joined();
    }
  });
  if (!slot.client) throw CommandError(slot.build_error);
  return slot.client;
}

std::shared_ptr<ApiClients> ApiClients::global() {
  std::lock_guard lock(g_global_mu);
  if (!g_global) g_global = std::make_shared<ApiClients>();
  return g_global;
}

// Calls that already hold the old object keep it alive until they finish; new calls to global()
// get the fresh one, whose clients aren't built yet.
void ApiClients::reset_global(ApiTuning tuning) {
  auto fresh = std::make_shared<ApiClients>(std::move(tuning));
  std::lock_guard lock(g_global_mu);
  g_global = std::move(fresh);
}

uint64_t header_bytes(const HeaderMap& headers) {
  uint64_t n = 0;
  for (const auto& [name, value] : headers) n += name.size() + value.size() + 4;
  return n;
}

// api_fetch has already refused a non-empty method that isn't a token, so on that path only an
// empty one becomes GET.
std::string request_method(std::string_view method) {
  if (!is_token(method)) return "GET";
  return std::string(method);
}

// Yields the status and text, or an HttpError. A bad header is returned as an error before
// anything is sent, worded like a failure to build the request.
ApiAttempt perform_api_request(const http::HttpClient& client, const std::string& method, const std::string& url,
                               const HeaderMap& headers, const std::optional<std::string>& body, uint64_t timeout_ms) {
  http::Request req;
  req.method = request_method(method);
  req.url = url;
  for (const auto& [name, value] : headers) {
    if (!is_token(name)) return request_error(url, "invalid header name: \"" + name + "\"");
    if (!value_ok(value)) return request_error(url, "invalid header value for \"" + name + "\"");
    req.headers.emplace_back(base::to_lower_ascii(name), value);
  }
  req.body = body;
  // Applies to redirect targets the rule api_fetch applies to the first address; otherwise an
  // allowed address could lead to one outside the scope. nullopt accepts the target, a text is the
  // reason for refusing it.
  auto hop_check = [](const std::string& next) -> std::optional<std::string> {
    if (http::fetch_url_allowed(next)) return std::nullopt;
    return "redirect to a url outside the allowed scope (" + url_for_text(next) + ")";
  };
  http::HttpResult res = send_with_redirects(client, std::move(req), to_ms(timeout_ms), hop_check);
  if (!res.ok()) return std::move(*res.error);
  auto content_type = res.response.header("content-type");
  std::string text =
      decode_body(res.response.body, content_type ? std::optional<std::string_view>(*content_type) : std::nullopt);
  return std::pair<uint16_t, std::string>(static_cast<uint16_t>(res.response.status), std::move(text));
}

ApiFetchResult api_fetch(const ApiFetchArgs& args, ApiClients& clients) {
  if (!args.url.starts_with("https://") && !args.url.starts_with("http://")) throw CommandError("URL inválida");
  if (!http::fetch_url_allowed(args.url))
    throw CommandError("Endereço não permitido para requisições à API: " + url_for_text(args.url));
  // A method with a blank or a line break in it would not be one method: it is refused, never
  // replaced. (An empty one means GET.)
  if (!args.method.empty() && !is_token(args.method)) throw CommandError("Método HTTP inválido.");
  const uint64_t timeout = args.timeout_ms.value_or(kDefaultApiTimeoutMs);
  ApiFetchResult result;
  result.header_bytes = header_bytes(args.headers);

  // Completes the result begun above and moves the text out of the attempt, which must not be read
  // afterwards.
  auto answer = [&](ApiAttempt& attempt, bool via_proxy) {
    auto& [status, text] = std::get<std::pair<uint16_t, std::string>>(attempt);
    result.status = status;
    result.body = std::move(text);
    result.via_proxy = via_proxy;
    return result;
  };

  ApiAttempt direct =
      perform_api_request(*clients.shared_api_client(true), args.method, args.url, args.headers, args.body, timeout);
  // Index 0 is the pair of status and text. Such an answer ends the call whatever its status, and
  // the proxy isn't tried.
  if (direct.index() == 0) return answer(direct, false);
  const http::HttpError& direct_error = std::get<http::HttpError>(direct);

  // A write that may have reached the server is not sent a second time.
  const std::string method = request_method(args.method);
  // A POST that failed before it was sent, for example while connecting, still goes on to the
  // proxy; so does a GET that failed at any point.
  if ((method == "POST" || method == "PATCH") && direct_error.request_sent)
    throw CommandError(join(error_chain(direct_error), kChainLink));

  // The second try is handed the full timeout again, not what the first one left over.
  ApiAttempt proxied =
      perform_api_request(*clients.shared_api_client(false), args.method, args.url, args.headers, args.body, timeout);
  if (proxied.index() == 0) return answer(proxied, true);
  // Both chains are reported, the direct one first: "a ↳ b | com proxy do sistema: c".
  throw CommandError(join(error_chain(direct_error), kChainLink) +
                     " | com proxy do sistema: " + join(error_chain(std::get<http::HttpError>(proxied)), kChainLink));
}

ApiFetchResult api_fetch(const ApiFetchArgs& args) {
  // The temporary shared_ptr lives until the call returns, so a reset_global in the meantime can't
  // destroy the clients in use.
  return api_fetch(args, *ApiClients::global());
}

}  // namespace kestro::netdiag
