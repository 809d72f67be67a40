#pragma once
// The API proxy: one request to the backend from native code, first on a direct connection,
// then once more through the system proxy when the direct attempt failed.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/json.h"
#include "http/http_client.h"

namespace kestro::netdiag {

using HeaderMap = std::map<std::string, std::string>;

struct ApiFetchArgs {
  std::string method;
  std::string url;
  HeaderMap headers;
  std::optional<std::string> body;
  std::optional<uint64_t> timeout_ms;
};

// ApiFetchResult of the page: keys status, body, viaProxy, headerBytes.
struct ApiFetchResult {
  uint16_t status = 0;
  std::string body;
  bool via_proxy = false;
  uint64_t header_bytes = 0;

  json to_json() const;
};

inline constexpr uint64_t kDefaultApiTimeoutMs = 60000;

// Added to the options of the two API clients before they are built: nothing in the
// application; tests add their CA and map the API hosts to loopback servers.
using ApiTuning = std::function<void(http::ClientOptions&, bool direct)>;

// The two process-wide API clients: direct (no proxy at all) and through the system proxy.
class ApiClients {
 public:
  explicit ApiClients(ApiTuning tuning = {});

  // The client of that flag, built on its first use; concurrent first callers wait for the one
  // that builds it. A client that cannot be built with its settings is replaced, for good, by
  // one with the HTTP client's defaults. Throws CommandError when even that fails.
  std::shared_ptr<http::HttpClient> shared_api_client(bool direct);

  // The options the client of that flag is built with.
  http::ClientOptions options_for(bool direct) const;

  static std::shared_ptr<ApiClients> global();
  // Replaces the process's pair with a fresh one built with tuning (tests).
  static void reset_global(ApiTuning tuning);

 private:
  struct Slot {
    std::once_flag once;
    std::shared_ptr<http::HttpClient> client;
    std::string build_error;
  };
  ApiTuning tuning_;
  Slot slots_[2];  // [0] system proxy, [1] direct
};

// Sum over the headers of name bytes + value bytes + 4.
uint64_t header_bytes(const HeaderMap& headers);

// The method to send: the text itself when it is a non-empty HTTP token, else "GET". (api_fetch
// refuses a non-empty method that is no token before it gets here.)
std::string request_method(std::string_view method);

// One attempt on client: (status, body text) or the client's error.
using ApiAttempt = std::variant<std::pair<uint16_t, std::string>, http::HttpError>;
ApiAttempt perform_api_request(const http::HttpClient& client, const std::string& method, const std::string& url,
                               const HeaderMap& headers, const std::optional<std::string>& body, uint64_t timeout_ms);

// The command body. Throws CommandError with the page's message ("Método HTTP inválido." for a
// method that is not empty and not an HTTP token).
ApiFetchResult api_fetch(const ApiFetchArgs& args, ApiClients& clients);
ApiFetchResult api_fetch(const ApiFetchArgs& args);

}  // namespace kestro::netdiag
