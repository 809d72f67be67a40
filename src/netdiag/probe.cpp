/*
 * Sends one GET, measures how long it takes and sorts the outcome into a short kind word.
 * probe_url checks the scheme, builds a client for that single call, applies the shared tuning and
 * sends the request through send_with_redirects. An answer is judged by its status alone; a
 * transport error is flattened by error_chain and classified by classify_failure from its texts
 * and marks. The tuning is the only state this code shares between calls, and a mutex guards it.
 */
#include "netdiag/probe.h"

#include <chrono>
#include <limits>
#include <mutex>

#include "netdiag/redirects.h"

namespace kestro::netdiag {

namespace {

std::mutex g_tuning_mu;
ClientTuning g_tuning;

// Returns a copy, so the tuning runs after the lock is released and a later set_probe_tuning does
// not swap it under a probe that already fetched it.
ClientTuning current_tuning() {
  std::lock_guard lock(g_tuning_mu);
  return g_tuning;
}

// A proxy that refused to open the tunnel is a failure to establish the connection, though
// libcurl reports it as a read error.
bool failed_to_connect(const http::HttpError& e) {
  if (e.connect) return true;
  for (const auto& link : e.chain)
    if (link.find("CONNECT tunnel failed") != std::string::npos) return true;
  return false;
}

bool has_http_scheme(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

// Caps at the largest long, so the conversion to the signed count cannot turn a huge timeout
// negative.
std::chrono::milliseconds to_ms(uint64_t ms) {
  constexpr uint64_t cap = static_cast<uint64_t>(std::numeric_limits<long>::max());
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms > cap ? cap : ms));
}

}  // namespace

json ProbeResult::to_json() const {
  json j;
  j["url"] = url;
  j["ok"] = ok;
  j["status"] = status ? json(*status) : json(nullptr);
  j["elapsedMs"] = elapsed_ms;
  j["errorChain"] = error_chain;
  j["kind"] = kind;
  return j;
}

std::vector<std::string> error_chain(const http::HttpError& error) {
  // The result is never an empty list: an error without texts gives one empty string.
  if (error.chain.empty()) return {std::string()};
  return error.chain;
}

// Bytes outside the three cases are copied as they are, so other UTF-8 sequences survive intact.
std::string lower_for_match(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == 0xC4 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB0) {
      out += "i\xCC\x87";  // U+0130 -> "i" + U+0307
      ++i;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x84 &&
               static_cast<unsigned char>(text[i + 2]) == 0xAA) {
      out.push_back('k');  // U+212A KELVIN SIGN
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The order of the tests decides when several match: "tls handshake timed out" is timeout, not
// tls, and the connect mark counts only when no text was recognised.
std::string classify_failure(const std::vector<std::string>& chain, bool timeout, bool connect) {
  std::string joined;
  for (size_t i = 0; i < chain.size(); ++i) {
    // The separator keeps a needle from matching across the end of one text and the start of the
    // next.
    if (i) joined += " | ";
    joined += chain[i];
  }
  const std::string text = lower_for_match(joined);
  auto has = [&](std::string_view needle) { return text.find(needle) != std::string::npos; };
  if (timeout || has("timed out")) return "timeout";
  if (has("dns error") || has("failed to lookup")) return "dns";
  if (has("certificate") || has("tls") || has("handshake")) return "tls";
  if (has("connection refused")) return "recusada";
  if (has("network is unreachable") || has("no route to host")) return "sem-rota";
  if (has("connection reset") || has("closed before message completed")) return "conexao-cortada";
  if (connect) return "conexao";
  return "outro";
}

void set_probe_tuning(ClientTuning tuning) {
  std::lock_guard lock(g_tuning_mu);
  g_tuning = std::move(tuning);
}

ProbeOutcome probe_url(const std::string& url, std::optional<uint64_t> timeout_ms, bool http1_only, bool sem_proxy) {
  if (!has_http_scheme(url)) return std::string("URL inválida para sondagem");
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto elapsed = [&] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  };

  http::ClientOptions options;
  options.version = http1_only ? http::HttpVersion::Http1Only : http::HttpVersion::Auto;
  options.proxy_mode = sem_proxy ? http::ProxyMode::None : http::ProxyMode::FromEnvironment;
  // Runs after the assignments above, so the tuning can override the version and proxy mode; an
  // empty function is skipped.
  if (auto tuning = current_tuning()) tuning(options);

  std::shared_ptr<http::HttpClient> client;
  try {
    client = http::HttpClient::create(options);
  } catch (const http::HttpClientBuildError& e) {
    return e.error.joined();
  }

  http::Request request;
  request.method = "GET";
  request.url = url;
  request.head_only = true;
  http::HttpResult res = send_with_redirects(*client, request, to_ms(timeout_ms.value_or(kDefaultProbeTimeoutMs)));

  ProbeResult r;
  r.url = url;
  if (res.ok()) {
    r.elapsed_ms = elapsed();
    const int status = res.response.status;
    // A 404 is still an answer: ok is false, kind is "http", status is set and the error chain
    // stays empty.
    r.ok = status >= 200 && status <= 299;
    r.status = static_cast<uint16_t>(status);
    r.kind = r.ok ? "ok" : "http";
    return r;
  }
  r.error_chain = error_chain(*res.error);
  r.kind = classify_failure(r.error_chain, res.error->timeout, failed_to_connect(*res.error));
  r.elapsed_ms = elapsed();
  return r;
}

}  // namespace kestro::netdiag
