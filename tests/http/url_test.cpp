// The URL parser against a browser's: url_cases.json holds hostile and unusual texts with what
// Node's WHATWG URL made of them (url_cases.mjs writes it). The parser reads absolute URLs only,
// so a text a browser refuses must be refused, and every accepted one must serialise the same.
#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "http/url.h"

namespace kestro::http {
namespace {

TEST(UrlParser, ReadsHostileTextsAsABrowserDoes) {
  std::ifstream in(KESTRO_URL_CASES);
  ASSERT_TRUE(in) << KESTRO_URL_CASES;
  const json cases = json::parse(in);
  ASSERT_GT(cases.size(), 50u);
  for (const auto& c : cases) {
    const std::string input = c["input"].get<std::string>();
    const auto u = parse_url(input);
    if (c["href"].is_null()) {
      EXPECT_FALSE(u.has_value()) << "accepted what a browser refuses: " << json(input).dump() << " → "
                                  << (u ? u->href() : "");
    } else {
      ASSERT_TRUE(u.has_value()) << "refused " << json(input).dump();
      EXPECT_EQ(u->href(), c["href"].get<std::string>()) << json(input).dump();
    }
  }
}

TEST(UrlParser, OriginsAreSchemeHostAndPort) {
  EXPECT_EQ(origin_of("HTTPS://Example.COM:443/a?b#c"), "https://example.com");
  EXPECT_EQ(origin_of("http://example.com:8080/"), "http://example.com:8080");
  EXPECT_EQ(origin_of("https://user:pw@[::1]:9/"), "https://[::1]:9");
  EXPECT_EQ(origin_of("file:///etc/passwd"), std::nullopt);
  EXPECT_EQ(origin_of("javascript:alert(1)"), std::nullopt);
  EXPECT_EQ(origin_of("not a url"), std::nullopt);
  EXPECT_FALSE(same_origin("not a url", "not a url")) << "opaque origins equal nothing";
}

}  // namespace
}  // namespace kestro::http
