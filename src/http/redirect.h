#pragma once
// The one loop that follows HTTP redirects by hand, for every caller of the HTTP client
// (downloads, the API proxy, the shell's fetch, the updater, the video tools):
//
//   RedirectRules rules;
//   rules.max_hops = 10;                                  // an eleventh redirect fails
//   rules.limit = std::chrono::seconds(30);               // the whole chain
//   rules.check = [](auto& visited, auto& next) -> std::optional<std::string> { ... };
//   HttpResult res = send_following(client, request, rules);
//
// Each hop: a 303, or a 301/302 after a POST, turns into a GET without body; when the origin
// (scheme, host, port) changes, the headers that carry credentials (Authorization, Cookie,
// Proxy-Authorization) are dropped for the rest of the chain. Cookies of a client with a cookie
// store follow their own domain rules. The request's on_head and on_data see only the answer
// that is not followed.
#include <chrono>
#include <cstdint>
#include <optional>

#include "http/http_client.h"

namespace kestro::http {

struct RedirectRules {
  // Redirects followed at most.
  uint32_t max_hops = 20;
  // Past max_hops: false = the chain fails ("too many redirects"); true = the last redirect
  // is the answer, as a fetch with a redirect limit sees it.
  bool answer_past_limit = false;
  // The whole chain, counted from the first send: each hop gets what is left (nullopt: the
  // request's and client's own limits).
  std::optional<std::chrono::milliseconds> limit;
  // Decides on each redirect before it is followed (visited: the URLs requested so far).
  RedirectPolicy check;
};

// Sends request and follows its redirects under rules. A refused or broken redirect is an
// error with `redirect` set whose last cause is the reason.
HttpResult send_following(const HttpClient& client, Request request, const RedirectRules& rules);

// True for the request headers a redirect to another origin must not carry.
bool is_credential_header(std::string_view name);

}  // namespace kestro::http
