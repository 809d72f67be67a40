#pragma once
// The URLs the page may reach through native HTTP requests: the shell's HTTP fetch and the
// API proxy command answer only URLs that match one of these patterns.
//
// A pattern reads "<scheme>://<host>[:<port>]<path>", each part a glob where "*" stands for
// any run of characters ("https://*.example.com/*"). A pattern without a port admits only the
// scheme's default port; query and fragment of the URL are not looked at.
//
// A URL is compared on its parts as a request would use them: scheme and host lower-cased, the
// default port ("443" for https, "80" for http) the same as no port. URLs that different URL
// parsers could read differently (user info, back-slashes, blanks, control or non-ASCII
// characters, percent signs in the authority) never match.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::http {

struct FetchPattern {
  std::string text;                 // as written
  std::string scheme;               // lower case
  std::string host;                 // lower case, may hold "*"
  std::optional<std::string> port;  // nullopt: the default port only
  std::string path;                 // "/*" for any path

  // Throws std::invalid_argument when the text is not of the form above.
  static FetchPattern parse(std::string_view text);
  bool matches(std::string_view url) const;
};

// Parts of an absolute URL as the matcher reads them; nullopt when the URL is not one this
// matcher accepts (see above).
struct FetchUrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string port;    // "" when none or the scheme's default port
  std::string path;    // "/" when empty
};
std::optional<FetchUrlParts> split_fetch_url(std::string_view url);

// Glob match where "*" matches any run of characters (none included).
bool glob_match(std::string_view pattern, std::string_view text);

// The ten patterns of the shipped build, from the build settings, in stored order.
std::vector<std::string> default_fetch_patterns();

// The patterns in force: the shipped ten, unless a ScopedFetchPatterns replaces them.
std::shared_ptr<const std::vector<FetchPattern>> active_fetch_patterns();

bool fetch_url_allowed(std::string_view url);
bool fetch_url_allowed(std::string_view url, const std::vector<FetchPattern>& patterns);

// Replaces the patterns in force for its lifetime (tests that serve the API from loopback
// addresses). Not nested across threads; restores the previous list when destroyed.
class ScopedFetchPatterns {
 public:
  explicit ScopedFetchPatterns(const std::vector<std::string>& patterns);
  ~ScopedFetchPatterns();
  ScopedFetchPatterns(const ScopedFetchPatterns&) = delete;
  ScopedFetchPatterns& operator=(const ScopedFetchPatterns&) = delete;

 private:
  std::shared_ptr<const std::vector<FetchPattern>> previous_;
};

}  // namespace kestro::http
