/*
 * Adapts the shared redirect loop to a fixed hop limit and a one-argument check, and shortens URLs
 * for messages.
 */
#include "netdiag/redirects.h"

#include "http/redirect.h"

namespace kestro::netdiag {

std::string url_for_text(const std::string& url) {
  return url.substr(0, url.find_first_of("?#"));
}

http::HttpResult send_with_redirects(const http::HttpClient& client, http::Request req,
                                     std::optional<std::chrono::milliseconds> limit, const HopCheck& check) {
  http::RedirectRules rules;
  rules.max_hops = kMaxRedirects;
  rules.limit = limit;
  // An empty check stays unwrapped, since calling it would throw std::bad_function_call.
  if (check) rules.check = [&check](const std::vector<std::string>&, const std::string& next) { return check(next); };
  return http::send_following(client, std::move(req), rules);
}

}  // namespace kestro::netdiag
