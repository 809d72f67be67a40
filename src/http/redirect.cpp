/*
 * Sends one request repeatedly, rewriting it in place between hops. The head callback decides as
 * each answer arrives whether it will be followed and sets a flag, which hides that answer from
 * the caller's callbacks and, after the send, keeps the loop going. Location is then resolved and
 * checked before method, body and headers are adjusted for the next URL.
 */
#include "http/redirect.h"

#include <algorithm>

#include "base/text_utils.h"
#include "http/url.h"

namespace kestro::http {
namespace {

HttpError redirect_error(const std::string& url, std::string reason) {
  HttpError e = HttpError::make("error following redirect for url (" + url_for_messages(url) + ")");
  e.caused_by(std::move(reason));
  e.redirect = true;
  e.request_sent = true;
  e.head_received = true;
  return e;
}

}  // namespace

bool is_credential_header(std::string_view name) {
  return base::iequals_ascii(name, "authorization") || base::iequals_ascii(name, "cookie") ||
         base::iequals_ascii(name, "proxy-authorization");
}

HttpResult send_following(const HttpClient& client, Request req, const RedirectRules& rules) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto caller_on_head = std::move(req.on_head);
  const auto caller_on_data = std::move(req.on_data);
  const bool caller_streams = static_cast<bool>(caller_on_data);
  std::vector<std::string> visited;
  for (uint32_t hop = 0;; ++hop) {
    if (rules.limit) {
      const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      // With a limit of 30 s and 12 s used, this hop gets 18 s. The clamp turns an overspent limit
      // into 0, which expires at once.
      req.total_timeout = std::max(std::chrono::milliseconds(0), *rules.limit - used);
    }
    // A redirect that will be followed keeps its head and body from the caller.
    bool following = false;
    req.on_head = [&](const Response& head) {
      // With max_hops 10, a redirect at hop 10 is still hidden from the caller unless
      // answer_past_limit is set, because the loop then ends in an error.
      following = head.is_redirect() && (hop < rules.max_hops || !rules.answer_past_limit);
      if (following || !caller_on_head) return true;
      return caller_on_head(head);
    };
    if (caller_streams)
      req.on_data = [&](const char* data, size_t size) { return following || caller_on_data(data, size); };
    visited.push_back(req.url);
    HttpResult res = client.send(req);
    if (!res.ok() || !following) return res;

    const std::string location = res.response.header("location").value_or("");
    auto next = resolve_reference(req.url, location);
    if (!next) {
      res.error = redirect_error(req.url, "invalid redirect location");
      return res;
    }
    if (hop >= rules.max_hops) {
      res.error = redirect_error(req.url, "too many redirects");
      return res;
    }
    if (rules.check) {
      if (auto refusal = rules.check(visited, *next)) {
        res.error = redirect_error(req.url, *refusal);
        return res;
      }
    }
    const int status = res.response.status;
    // A 307 or 308, or a 301 or 302 after a method other than POST, resends the same method and
    // body.
    if (status == 303 || ((status == 301 || status == 302) && req.method == "POST")) {
      if (req.method != "HEAD") req.method = "GET";
      req.body.reset();
      req.body_file.clear();
      req.body_ranges.clear();
      std::erase_if(req.headers, [](const auto& h) {
        return base::iequals_ascii(h.first, "content-type") || base::iequals_ascii(h.first, "content-length");
      });
    }
    // A URL without an origin counts as different too. The headers leave req itself, so a later
    // hop back to the first origin goes without them.
    if (!same_origin(req.url, *next))
      std::erase_if(req.headers, [](const auto& h) { return is_credential_header(h.first); });
    req.url = *next;
  }
}

}  // namespace kestro::http
