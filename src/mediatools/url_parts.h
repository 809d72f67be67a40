#pragma once
// The parts of an absolute URL that the video tools check (scheme, host, query).
#include <optional>
#include <string>

namespace kestro::mediatools {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case (ASCII letters), empty when the URL has none
  std::string query;   // without "?", empty when none
};

// nullopt when text is not an absolute URL.
std::optional<UrlParts> parse_url_parts(const std::string& text);

// True when the query holds a parameter whose decoded name equals `name`, ignoring ASCII case.
bool query_has_param(const std::string& query, const std::string& name);

}  // namespace kestro::mediatools
