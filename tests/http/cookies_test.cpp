// The client's cookie store over real loopback requests: names resolve to the test server, so
// libcurl sees the hosts a cookie's Domain is checked against.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "fixtures/test_server.h"
#include "http/cookies.h"
#include "http/http_client.h"
#include "support/bridge_harness.h"

namespace kestro::http {
namespace {

using kestro::testing::Reply;
using kestro::testing::TempDir;
using kestro::testing::TestServer;

// Each cookie gets its own Set-Cookie header, as several cannot share one. The vector is taken by
// value, so its strings can be moved out.
Reply setting(std::vector<std::string> cookies) {
  Reply r = Reply::ok("set");
  for (auto& c : cookies) r.headers.emplace_back("Set-Cookie", std::move(c));
  return r;
}

// "a=1; b=2" becomes {a=1, b=2}. A set is used because the tests care which cookies were sent, not
// in what order.
std::set<std::string> split_cookie_header(const std::string& h) {
  std::set<std::string> out;
  size_t start = 0;
  while (start < h.size()) {
    size_t end = h.find("; ", start);
    out.insert(h.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    // Steps over the two characters of "; ".
    start = end + 2;
  }
  return out;
}

class CookieStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestServer server;
  // Uses dir, so it must stay declared after it: members are initialised in order of declaration.
  // The cache folder does not exist yet, and the store has to make it when it writes.
  std::filesystem::path file = std::filesystem::path(dir.path()) / "cache" / ".cookies";

  std::shared_ptr<HttpClient> client_with(std::shared_ptr<CookieStore> jar) {
    ClientOptions o;
    o.cookies = std::move(jar);
    // A host used in a test must be in this list, or its name would go to the ordinary resolver
    // instead of the test server.
    o.resolve = server.resolve_entries({"a.example.com", "b.example.com", "other.com", "a.example.co.uk",
                                        "b.example.co.uk", "bucket.s3.amazonaws.com", "other.s3.amazonaws.com"});
    return HttpClient::create(o);
  }
  // The cookies the server got with one GET of path on host.
  std::set<std::string> sent_to(const HttpClient& c, const std::string& host, const std::string& path = "/echo") {
    // Forgets earlier requests, so that reqs[0] below is the one sent here.
    server.clear_requests();
    const HttpResult r = c.send(Request::get(server.url(path, host)));
    EXPECT_TRUE(r.ok()) << r.error->joined();
    const auto reqs = server.requests();
    // A request without a Cookie header is the normal result when nothing matches, and counts as
    // an empty set.
    if (reqs.empty() || !reqs[0].headers.count("cookie")) return {};
    return split_cookie_header(reqs[0].headers.find("cookie")->second);
  }
};

TEST_F(CookieStoreTest, CookiesFollowTheirDomainAndPathAndNeverAPublicSuffix) {
  // sid has no Domain and so belongs to a.example.com alone; shared covers all of example.com.
  // pathed is held back outside /api. The Domain values com and other.com must be refused, the
  // first as a public suffix, the second as foreign to the host.
  server.script("/login-com", {setting({"sid=1", "shared=1; Domain=example.com", "suffix=1; Domain=com",
                                        "pathed=1; Path=/api", "elsewhere=1; Domain=other.com"})});
  server.script("/login-uk", {setting({"uk=1; Domain=co.uk", "ukok=1; Domain=example.co.uk"})});
  server.script("/login-s3", {setting({"s3=1; Domain=s3.amazonaws.com", "mine=1"})});
  server.script("/echo", {Reply::ok("")});
  server.script("/api/x", {Reply::ok("")});
  auto c = client_with(CookieStore::open(file));
  ASSERT_TRUE(c->send(Request::get(server.url("/login-com", "a.example.com"))).ok());
  ASSERT_TRUE(c->send(Request::get(server.url("/login-uk", "a.example.co.uk"))).ok());
  ASSERT_TRUE(c->send(Request::get(server.url("/login-s3", "bucket.s3.amazonaws.com"))).ok());

  using S = std::set<std::string>;
  EXPECT_EQ(sent_to(*c, "a.example.com"), (S{"sid=1", "shared=1"}));
  EXPECT_EQ(sent_to(*c, "a.example.com", "/api/x"), (S{"sid=1", "shared=1", "pathed=1"}));
  // sid is missing because it belongs to its own host, pathed because /echo is outside /api.
  EXPECT_EQ(sent_to(*c, "b.example.com"), (S{"shared=1"}));
  EXPECT_EQ(sent_to(*c, "other.com"), S{}) << "Domain=com and a foreign Domain are refused";
  EXPECT_EQ(sent_to(*c, "b.example.co.uk"), (S{"ukok=1"})) << "Domain=co.uk is refused";
  EXPECT_EQ(sent_to(*c, "other.s3.amazonaws.com"), S{}) << "Domain=s3.amazonaws.com is refused";
  // Refusing s3=1 did not affect the other cookie of the same reply.
  EXPECT_EQ(sent_to(*c, "bucket.s3.amazonaws.com"), (S{"mine=1"}));
}

TEST_F(CookieStoreTest, OnlyPersistentCookiesOutliveTheStoreAndTheFileIsPrivate) {
  // session has no lifetime and must end with the store; the other two are given an hour.
  server.script("/login", {setting({"session=1", "kept=1; Max-Age=3600", "gone=1; Max-Age=3600"})});
  // Max-Age=0 removes the cookie at once, so gone must be neither sent nor saved.
  server.script("/logout", {setting({"gone=; Max-Age=0"})});
  server.script("/echo", {Reply::ok("")});
  {
    // The block ends the client and its store, so what follows sees only what reached the disk.
    auto c = client_with(CookieStore::open(file));
    ASSERT_TRUE(c->send(Request::get(server.url("/login", "a.example.com"))).ok());
    ASSERT_TRUE(c->send(Request::get(server.url("/logout", "a.example.com"))).ok());
    EXPECT_EQ(sent_to(*c, "a.example.com"), (std::set<std::string>{"session=1", "kept=1"}));
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  // Masks out the owner's bits; no permission may be left for the group or others.
  EXPECT_EQ(std::filesystem::status(file).permissions() &
                (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  // The next run: the persistent cookie alone.
  auto next = CookieStore::open(file);
  auto c = client_with(next);
  EXPECT_EQ(sent_to(*c, "a.example.com"), (std::set<std::string>{"kept=1"}));
  const auto lines = next->list();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("kept"), std::string::npos);
}

TEST_F(CookieStoreTest, AnUnreadableOrForeignFileIsAnEmptyJar) {
  std::filesystem::create_directories(file.parent_path());
  // The cookie fits the host asked below, so it would be sent if this JSON were taken for a cookie
  // file.
  std::ofstream(file) << R"([{"name":"sid","value":"abc","domain":"a.example.com"}])";
  server.script("/echo", {Reply::ok("")});
  auto c = client_with(CookieStore::open(file));
  // A file that cannot be used is no error: the client still works and starts without cookies.
  EXPECT_EQ(sent_to(*c, "a.example.com"), std::set<std::string>{});
}

}  // namespace
}  // namespace kestro::http
