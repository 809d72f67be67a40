#include "http/fetch_scope.h"

#include <gtest/gtest.h>

#include "base/build_settings.h"

namespace kestro::http {
namespace {

namespace s = kestro::settings;

// "https://host/*" for an API base address (its scheme and port kept when a build sets them).
std::string origin_of(std::string_view base) {
  auto p = split_fetch_url(base);
  if (!p) return {};
  return p->scheme + "://" + p->host + (p->port.empty() ? "" : ":" + p->port) + "/*";
}

const std::string kMain(s::kMainDomain);
const std::string kSecond(s::kSecondDomain);
const std::string kStore(s::kObjectStoreDomain);

TEST(FetchScope, ShippedListHasTheTenPatternsInOrder) {
  const std::vector<std::string> expected = {
      origin_of(s::kApiBases[0]),      origin_of(s::kApiBases[1]),
      "https://*." + kSecond + "/*",   origin_of(s::kApiBases[2]),
      "https://" + kMain + "/*",       "https://*." + kMain + "/*",
      "https://*." + kStore + "/*",    "https://*.s3." + kStore + "/*",
      "https://s3.*." + kStore + "/*", "https://" + std::string(s::kSpeedTestHost) + "/*",
  };
  EXPECT_EQ(default_fetch_patterns(), expected);
}

struct Case {
  std::string url;
  bool allowed;
};

TEST(FetchScope, ShippedPatternsAdmitTheCompanyHostsOnlyOverHttps) {
  const std::vector<Case> cases = {
      // one URL per pattern
      {std::string(s::kApiBases[0]) + "/api/health", true},
      {std::string(s::kApiBases[1]) + "/api/health", true},
      {"https://painel." + kSecond + "/x", true},
      {std::string(s::kApiBases[2]) + "/api/x?y=1", true},
      {"https://" + kMain + "/", true},
      {std::string(s::kApiBases[3]) + "/api/health", true},
      {std::string(s::kStreamingBase) + "/v1/videos", true},
      {"https://a.b." + kMain + "/deep", true},
      {"https://bucket." + kStore + "/key", true},
      {"https://bucket.s3." + kStore + "/key", true},
      {"https://s3.sa-east-1." + kStore + "/bucket/key", true},
      {"https://" + std::string(s::kSpeedTestHost) + "/__down?bytes=1", true},
      // host case, explicit default port, no path, query and fragment
      {"https://API." + kMain + "/x", true},
      {"https://api." + kMain + ":443/x", true},
      {"https://api." + kMain, true},
      {"https://api." + kMain + "/x?u=https://evil.example/#f", true},
      // bare domains and hosts with no pattern
      {"https://" + kSecond + "/", false},
      {"https://" + kStore + "/", false},
      {"https://" + std::string(s::kCdnHost) + "/uploader-updates/latest.json", false},
      {"https://x." + std::string(s::kSpeedTestHost) + "/", false},
      {"https://evil.example/", false},
      // clear text, other ports, other schemes
      {"http://api." + kMain + "/x", false},
      {"https://api." + kMain + ":8443/x", false},
      {"ftp://api." + kMain + "/x", false},
      // look-alike hosts
      {"https://evil" + kMain + "/", false},
      {"https://api." + kMain + ".evil.example/", false},
      {"https://api." + kMain + "./", false},
      // authorities parsers read differently
      {"https://api." + kMain + "@evil.example/", false},
      {"https://evil.example\\@api." + kMain + "/", false},
      {"https://evil.example%2F@api." + kMain + "/", false},
      {"https://api." + kMain + " /x", false},
      {"https:///x", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch_url_allowed(c.url), c.allowed) << c.url;
}

TEST(FetchScope, InjectedPatternsReplaceTheShippedOnesForTheirLifetime) {
  const std::string api = std::string(s::kApiBases[0]) + "/x";
  {
    ScopedFetchPatterns scope({"http://127.0.0.1:*/*", "https://localhost:8443/api/*"});
    EXPECT_TRUE(fetch_url_allowed("http://127.0.0.1:5000/anything"));
    EXPECT_TRUE(fetch_url_allowed("http://127.0.0.1/anything"));  // the default port matches "*"
    EXPECT_TRUE(fetch_url_allowed("https://localhost:8443/api/x"));
    EXPECT_FALSE(fetch_url_allowed("https://localhost:8443/other"));
    EXPECT_FALSE(fetch_url_allowed("https://localhost/api/x"));
    EXPECT_FALSE(fetch_url_allowed(api));
  }
  EXPECT_TRUE(fetch_url_allowed(api));
}

// The scope reads a URL the way the request will: dot segments resolved before the path is
// compared, ports and hosts in their serialised form.
TEST(FetchScope, PathAndPortAreComparedAsTheRequestReadsThem) {
  ScopedFetchPatterns scope({"https://localhost:8443/api/*", "http://127.0.0.1:*/*"});
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://localhost:8443/api/x", true},
      {"https://localhost:08443/api/x", true},
      {"https://LocalHost:8443/api/a/../b", true},
      {"https://localhost:8443/api/../other", false},
      {"https://localhost:8443/api/%2e%2e/other", false},
      {"https://localhost:8443/api/./../other", false},
      {"http://127.0.0.1:5000/x", true},
      {"http://127.0.0.1:99999/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch_url_allowed(c.url), c.allowed) << c.url;
}

TEST(FetchScope, GlobStarMatchesAnyRun) {
  EXPECT_TRUE(glob_match("*.a.com", "x.y.a.com"));
  EXPECT_FALSE(glob_match("*.a.com", "a.com"));
  EXPECT_TRUE(glob_match("s3.*.a.com", "s3.x.a.com"));
  EXPECT_FALSE(glob_match("s3.*.a.com", "s3.a.com"));
  EXPECT_TRUE(glob_match("a*b*c", "abc"));
  EXPECT_FALSE(glob_match("a*b*c", "acb"));
}

}  // namespace
}  // namespace kestro::http
