#pragma once
// The API proxy's use of the one redirect loop: a hop limit and one deadline for the chain.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "http/http_client.h"

namespace kestro::netdiag {

inline constexpr int kMaxRedirects = 10;

// Decides on one redirect target: nullopt = follow, a text = refuse with that reason.
using HopCheck = std::function<std::optional<std::string>(const std::string& next)>;

// Sends request through the HTTP library's redirect loop (http/redirect.h), following up to
// kMaxRedirects redirects (an eleventh fails with "too many redirects"). Every hop gets what is
// left of `limit`, counted from the first send; nullopt = no limit.
http::HttpResult send_with_redirects(const http::HttpClient& client, http::Request request,
                                     std::optional<std::chrono::milliseconds> limit, const HopCheck& check = {});

// The URL as messages show it: without query and fragment.
std::string url_for_text(const std::string& url);

}  // namespace kestro::netdiag
