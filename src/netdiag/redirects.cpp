#include "netdiag/redirects.h"

#include <algorithm>
#include "base/text_utils.h"

namespace kestro::netdiag {

namespace {

// Host (with port) of an absolute URL, lower-cased; "" when there is none.
std::string authority_of(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return {};
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string a = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = a.rfind('@');
  if (at != std::string::npos) a = a.substr(at + 1);
  std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return a;
}

net::HttpError redirect_error(const std::string& url, std::string reason) {
  net::HttpError e = net::HttpError::make("error following redirect for url (" + url_for_text(url) + ")");
  e.caused_by(std::move(reason));
  e.redirect = true;
  e.request_sent = true;
  e.head_received = true;
  return e;
}

}  // namespace

std::string url_for_text(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

net::HttpResult send_with_redirects(const net::HttpClient& client, net::Request req,
                                    std::optional<std::chrono::milliseconds> limit, const HopCheck& check) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  int redirects = 0;
  for (;;) {
    if (limit) {
      auto used = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      req.total_timeout = std::max(std::chrono::milliseconds(0), *limit - used);
    }
    net::HttpResult res = client.send(req);
    if (!res.ok() || !res.response.is_redirect()) return res;
    const std::string location = res.response.header("location").value_or("");
    auto next = net::resolve_reference(req.url, location);
    if (!next) {
      res.error = redirect_error(req.url, "invalid redirect location");
      return res;
    }
    if (++redirects > kMaxRedirects) {
      res.error = redirect_error(req.url, "too many redirects");
      return res;
    }
    if (check) {
      if (auto refusal = check(*next)) {
        res.error = redirect_error(req.url, *refusal);
        return res;
      }
    }
    const int status = res.response.status;
    if (status == 303 || ((status == 301 || status == 302) && req.method == "POST")) {
      if (req.method != "HEAD") req.method = "GET";
      req.body.reset();
      req.body_file.clear();
      std::erase_if(req.headers, [](const auto& h) {
        return common::iequals_ascii(h.first, "content-type") || common::iequals_ascii(h.first, "content-length");
      });
    }
    if (authority_of(*next) != authority_of(req.url)) {
      std::erase_if(req.headers, [](const auto& h) {
        return common::iequals_ascii(h.first, "authorization") || common::iequals_ascii(h.first, "cookie") ||
               common::iequals_ascii(h.first, "proxy-authorization");
      });
    }
    req.url = *next;
  }
}

}  // namespace kestro::netdiag
