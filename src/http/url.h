#pragma once
// URL parsing by the WHATWG rules for absolute URLs, as browsers (and so the page) read them:
// the scheme lower-cased, the special schemes' hosts lower-cased, turned into their ASCII
// (IDNA) form and checked, IPv4 hosts in any of their numeric spellings normalised to dotted
// decimal, IPv6 hosts compressed inside brackets, default ports dropped, "." and ".." path
// segments resolved, and the percent-encoding of path, query and fragment applied.
//
// Only absolute URLs are parsed (there is no base URL); anything else is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::http {

struct Url {
  std::string scheme;                // lower case, without ":"
  std::string username;              // percent-encoded
  std::string password;              // percent-encoded
  std::string host;                  // serialised: domain in ASCII lower case, "1.2.3.4", or "[::1]"; empty when none
  std::optional<uint16_t> port;      // nullopt when absent or the scheme's default
  std::string path;                  // serialised path ("/a/b"), or the opaque path of a non-special scheme
  std::optional<std::string> query;  // without "?"
  std::optional<std::string> fragment;  // without "#"
  bool has_host = false;                // an authority with a host was present
  bool host_is_ip = false;

  bool special() const;
  // The whole URL, serialised.
  std::string href() const;
};

std::optional<Url> parse_url(std::string_view text);

// "scheme://host[:port]" of a URL of a special scheme; nullopt for anything else (an opaque
// origin, which equals no other).
std::optional<std::string> origin_of(std::string_view url);
// The host of an absolute URL as parse_url serialises it ("api.x.app", "127.0.0.1", "[::1]"),
// followed by ":port" when with_port is set and the URL has a port other than its scheme's
// default; "" when the text is not an absolute URL with a host.
std::string host_of(std::string_view url, bool with_port = false);
// True when both URLs have the same (non-opaque) origin.
bool same_origin(std::string_view a, std::string_view b);
// True when the query (without "?") holds a parameter whose form-decoded name equals name,
// ignoring ASCII case ("X-Amz-Signature").
bool query_has_param(std::string_view query, std::string_view name);

}  // namespace kestro::http
