/*
 * Decides whether a URL may be fetched by comparing its scheme, host, port and path with a list of
 * glob patterns. Pattern texts are compiled into FetchPattern values up front, while the URL is
 * split again for each pattern it is tried on, and the first match admits it. The list in force is
 * the one g_active points to, or the shipped list while that pointer is null. g_mu guards the
 * pointer, not the lists: those are const and shared, so a list that is swapped out lives on until
 * its last reader lets go.
 */
#include "http/fetch_scope.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "base/build_settings.h"
#include "base/text_utils.h"
#include "http/url.h"

namespace kestro::http {

namespace {

// Digits and "+", "-", "." count only after the first character: "h2" is a scheme, "2h" is not.
bool is_scheme_char(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (first) return false;
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The comparison is exact, so the scheme must already be lower case. An empty result means no
// default port is known for it.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return "";
}

// Characters that never appear in an authority this matcher accepts: anything parsers
// disagree on (user info, back-slash, percent-encoding, blanks, controls, non-ASCII).
bool authority_char_ok(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '@':
    case '\\':
    case '%':
    case '"':
    case '<':
    case '>':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return false;
    default:
      return true;
  }
}

struct PatternParts {
  std::string scheme;
  std::string authority;
  std::string path;
};

// A pattern's "<scheme>://<authority><path>" (query and fragment cut off); nullopt when the text
// does not have that shape. Patterns are globs ("*" in host or port), not URLs, so they are split
// here; URLs themselves are only ever read by parse_url.
std::optional<PatternParts> split_pattern(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  // "*" is no scheme character, so "*://host/" is refused and a compiled pattern's scheme is a
  // literal.
  for (size_t i = 0; i < colon; ++i)
    if (!is_scheme_char(url[i], i == 0)) return std::nullopt;
  if (url.substr(colon, 3) != "://") return std::nullopt;
  PatternParts s;
  s.scheme = base::to_lower_ascii(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  size_t end = rest.find_first_of("/?#");
  if (end == std::string_view::npos) end = rest.size();
  s.authority = std::string(rest.substr(0, end));
  std::string_view tail = rest.substr(end);
  size_t qf = tail.find_first_of("?#");
  s.path = std::string(tail.substr(0, qf));
  if (s.path.empty()) s.path = "/";
  return s;
}

// The authority of a URL's text as written ("<scheme>://<authority>/..."), and what follows it.
// Used only to refuse texts that URL parsers could read differently; parse_url reads the URL.
bool raw_authority_and_path(std::string_view url, std::string_view& authority, std::string_view& path) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  std::string_view rest = url.substr(sep + 3);
  const size_t end = rest.find_first_of("/?#");
  // Both results are views into the caller's text and are valid only as long as that text is.
  authority = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
  path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  path = path.substr(0, path.find_first_of("?#"));
  return true;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Brings equal ports to one spelling by dropping leading zeros but keeping the last digit: for
// https "08443" becomes "8443" and "000" becomes "0", while "0443" becomes "" because it is the
// default.
std::string normalise_port(std::string_view scheme, std::string_view port) {
  size_t i = 0;
  while (i + 1 < port.size() && port[i] == '0') ++i;
  std::string_view p = port.substr(i);
  if (p == default_port(scheme)) return "";
  return std::string(p);
}

std::mutex g_mu;
// Null means that no replacement is in force.
std::shared_ptr<const std::vector<FetchPattern>> g_active;

// A single malformed text makes FetchPattern::parse throw, so callers get a complete list or none.
std::shared_ptr<const std::vector<FetchPattern>> compile(const std::vector<std::string>& texts) {
  auto list = std::make_shared<std::vector<FetchPattern>>();
  list->reserve(texts.size());
  for (const auto& t : texts) list->push_back(FetchPattern::parse(t));
  return list;
}

// The shipped list: the ten patterns, plus the loopback fakes' origins in a development build
// that runs against them.
std::vector<std::string> shipped_pattern_texts();

// The static is built on the first call, with concurrent first calls waiting for it. If compile
// throws, the next call tries again.
const std::shared_ptr<const std::vector<FetchPattern>>& shipped_patterns() {
  static const std::shared_ptr<const std::vector<FetchPattern>> list = compile(shipped_pattern_texts());
  return list;
}

// "https://host[:port]/*" for the origin of a base address.
std::string origin_pattern(std::string_view base) {
  auto origin = http::origin_of(base);
  if (!origin) return "https://" + std::string(base) + "/*";
  return *origin + "/*";
}

}  // namespace

// Walks both strings once and remembers just the last "*" as the place to fall back to; earlier
// stars need no second try. With "*.a.com" and "x.a.a.com" the first try fails at the second "a",
// the star then grows over "x.a", and the rest matches. A star also crosses "." and "/", so
// "*.a.com" takes "x.y.a.com" but not "a.com".
bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last star swallow one more character and retries the pattern right after it.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<FetchUrlParts> split_fetch_url(std::string_view url) {
  // First the text as written: an authority or path that parsers could read differently
  // (user info, back-slashes, percent signs, blanks, controls, non-ASCII) never matches.
  std::string_view authority, path;
  if (!raw_authority_and_path(url, authority, path) || authority.empty()) return std::nullopt;
  for (unsigned char c : authority)
    if (!authority_char_ok(c)) return std::nullopt;
  for (unsigned char c : path)
    if (c <= 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
  // Then the URL as the request reads it.
  auto u = http::parse_url(url);
  // Both readings have to succeed: the text check above and the parser's own view of the host.
  if (!u || !u->has_host || u->host.empty()) return std::nullopt;
  FetchUrlParts parts;
  parts.scheme = u->scheme;
  parts.host = base::to_lower_ascii(u->host);
  parts.port = u->port ? std::to_string(*u->port) : "";
  parts.path = u->path.empty() ? "/" : u->path;
  return parts;
}

FetchPattern FetchPattern::parse(std::string_view text) {
  auto s = split_pattern(text);
  if (!s || s->authority.empty()) throw std::invalid_argument("padrão de URL inválido: " + std::string(text));
  FetchPattern p;
  p.text = std::string(text);
  p.scheme = s->scheme;
  std::string_view authority = s->authority;
  size_t colon = authority.rfind(':');
  // A "]" after the last colon means the colon belongs to an IPv6 address: "[::1]" has no port,
  // "[::1]:8080" has port 8080.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    p.host = base::to_lower_ascii(authority.substr(0, colon));
    std::string_view port = authority.substr(colon + 1);
    if (port.empty())
      p.port.reset();
    else if (port == "*")
      p.port = "*";
    else if (all_digits(port))
      p.port = normalise_port(p.scheme, port);
    else
      throw std::invalid_argument("padrão de URL inválido: " + std::string(text));
    if (p.port && p.port->empty()) p.port.reset();
  } else {
    p.host = base::to_lower_ascii(authority);
  }
  p.path = s->path;
  return p;
}

bool FetchPattern::matches(std::string_view url) const {
  auto parts = split_fetch_url(url);
  if (!parts) return false;
  if (!glob_match(scheme, parts->scheme)) return false;
  if (!glob_match(host, parts->host)) return false;
  if (port) {
    if (!glob_match(*port, parts->port.empty() ? std::string(default_port(parts->scheme)) : parts->port)) return false;
  } else if (!parts->port.empty()) {
    return false;
  }
  return glob_match(path, parts->path);
}

std::vector<std::string> default_fetch_patterns() {
  namespace s = kestro::settings;
  const std::string main_domain = base::to_lower_ascii(s::kMainDomain);
  const std::string second_domain = base::to_lower_ascii(s::kSecondDomain);
  const std::string store = base::to_lower_ascii(s::kObjectStoreDomain);
  return {
      origin_pattern(s::kApiBases[0]),     origin_pattern(s::kApiBases[1]),
      "https://*." + second_domain + "/*", origin_pattern(s::kApiBases[2]),
      "https://" + main_domain + "/*",     "https://*." + main_domain + "/*",
      "https://*." + store + "/*",         "https://*.s3." + store + "/*",
      "https://s3.*." + store + "/*",      "https://" + base::to_lower_ascii(s::kSpeedTestHost) + "/*",
  };
}

namespace {
std::vector<std::string> shipped_pattern_texts() {
  auto list = default_fetch_patterns();
  for (const auto& origin : base::split_setting_list(kestro::settings::kLoopbackFakeOrigins))
    list.push_back(origin + "/*");
  return list;
}
}  // namespace

std::shared_ptr<const std::vector<FetchPattern>> active_fetch_patterns() {
  // The lock lasts until the returned shared_ptr has been copied, so a scope starting or ending on
  // another thread cannot change g_active halfway through.
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_active) return g_active;
  return shipped_patterns();
}

// An empty list admits nothing.
bool fetch_url_allowed(std::string_view url, const std::vector<FetchPattern>& patterns) {
  for (const auto& p : patterns)
    if (p.matches(url)) return true;
  return false;
}

bool fetch_url_allowed(std::string_view url) {
  // The temporary shared_ptr lives to the end of this expression and so keeps the list alive
  // during the whole comparison.
  return fetch_url_allowed(url, *active_fetch_patterns());
}

ScopedFetchPatterns::ScopedFetchPatterns(const std::vector<std::string>& patterns) {
  // Compiled before the lock and before any change: if a pattern is malformed, the exception
  // leaves g_active as it was.
  auto list = compile(patterns);
  std::lock_guard<std::mutex> lock(g_mu);
  previous_ = g_active;
  g_active = std::move(list);
}

ScopedFetchPatterns::~ScopedFetchPatterns() {
  std::lock_guard<std::mutex> lock(g_mu);
  // Puts back what the constructor found, null included, which brings the shipped list into force
  // again. Nested scopes must therefore end in reverse order.
  g_active = previous_;
}

}  // namespace kestro::http
