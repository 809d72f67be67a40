#pragma once
// Network probe: one GET on a freshly built client, stopped at the answer head, with the
// failure's chain of texts and a short kind word the page turns into a diagnostic sentence.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "http/http_client.h"

namespace kestro::netdiag {

// ProbeResult of the page: keys url, ok, status, elapsedMs, errorChain, kind.
struct ProbeResult {
  std::string url;
  bool ok = false;
  std::optional<uint16_t> status;
  uint64_t elapsed_ms = 0;
  std::vector<std::string> error_chain;
  std::string kind;

  json to_json() const;
};

// The text of an error, then the text of each of its causes, nearest first.
std::vector<std::string> error_chain(const http::HttpError& error);

// Kind word of a failure from its chain and the client's timeout and connect marks:
// "timeout", "dns", "tls", "recusada", "sem-rota", "conexao-cortada", "conexao" or "outro".
std::string classify_failure(const std::vector<std::string>& chain, bool timeout, bool connect);

// Lower case for substring tests over any text: ASCII letters, and the two non-ASCII letters
// whose lower case is ASCII (U+0130 and U+212A).
std::string lower_for_match(std::string_view text);

// Added to every client built for a probe: nothing in the application; tests add their CA and
// map host names to loopback servers.
using ClientTuning = std::function<void(http::ClientOptions&)>;
void set_probe_tuning(ClientTuning tuning);

// Either a result, or the error text of a client that could not be built (or of a bad URL).
using ProbeOutcome = std::variant<ProbeResult, std::string>;

inline constexpr uint64_t kDefaultProbeTimeoutMs = 10000;

// One probe of url: "URL inválida para sondagem" when it does not start with "https://" or
// "http://"; the build error's text when the client cannot be built; a ProbeResult otherwise.
ProbeOutcome probe_url(const std::string& url, std::optional<uint64_t> timeout_ms, bool http1_only, bool sem_proxy);

}  // namespace kestro::netdiag
