// The one redirect loop: hop limit, deadline, the check of each hop, method changes and the
// credentials that stay with their origin.
#include <gtest/gtest.h>

#include "fixtures/test_server.h"
#include "http/redirect.h"
#include "http/url.h"

namespace kestro::http {
namespace {

using kestro::testing::Reply;
using kestro::testing::TestServer;

std::string header_at(const kestro::testing::RecordedRequest& r, const std::string& name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? "" : it->second;
}

class RedirectLoop : public ::testing::Test {
 protected:
  TestServer a, b;  // two origins
  std::shared_ptr<HttpClient> client = HttpClient::create();
};

TEST_F(RedirectLoop, CredentialsAreDroppedForGoodOnTheFirstOriginChange) {
  a.script("/start", {Reply::redirect(302, a.url("/same"))});
  a.script("/same", {Reply::redirect(307, b.url("/other"))});
  b.script("/other", {Reply::redirect(308, a.url("/back"))});
  a.script("/back", {Reply::ok("done")});
  Request r = Request::get(a.url("/start"));
  r.headers = {{"Authorization", "Bearer t"}, {"Cookie", "sid=1"}, {"Proxy-Authorization", "Basic x"}, {"X-Keep", "1"}};
  const HttpResult res = send_following(*client, r, {});
  ASSERT_TRUE(res.ok()) << res.error->joined();
  EXPECT_EQ(res.response.body, "done");
  EXPECT_EQ(res.response.url, a.url("/back"));
  std::map<std::string, std::string> auth;
  for (const auto& q : a.requests()) auth[q.path] = header_at(q, "authorization");
  for (const auto& q : b.requests()) {
    auth[q.path] = header_at(q, "authorization");
    EXPECT_EQ(header_at(q, "cookie"), "");
    EXPECT_EQ(header_at(q, "proxy-authorization"), "");
    EXPECT_EQ(header_at(q, "x-keep"), "1");
  }
  EXPECT_EQ(auth, (std::map<std::string, std::string>{
                      {"/start", "Bearer t"}, {"/same", "Bearer t"}, {"/other", ""}, {"/back", ""}}));
  // The same host on another port or scheme is another origin.
  EXPECT_FALSE(same_origin(a.url("/"), b.url("/")));
  EXPECT_FALSE(same_origin("http://h.test/", "https://h.test/"));
  EXPECT_TRUE(same_origin("http://H.test:80/a", "http://h.test/b"));
}

TEST_F(RedirectLoop, SeeOtherAndPostRedirectsBecomeABodilessGet) {
  a.script("/post", {Reply::redirect(303, a.url("/result"))});
  a.script("/keep", {Reply::redirect(307, a.url("/result"))});
  a.script("/result", {Reply::ok("r")});
  for (const auto& [path, method, body] : {std::tuple{"/post", "GET", ""}, std::tuple{"/keep", "POST", "data"}}) {
    a.clear_requests();
    Request r;
    r.method = "POST";
    r.url = a.url(path);
    r.body = "data";
    r.headers = {{"Content-Type", "text/plain"}};
    ASSERT_TRUE(send_following(*client, r, {}).ok());
    const auto reqs = a.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].method, method) << path;
    EXPECT_EQ(reqs[1].body, body) << path;
  }
}

TEST_F(RedirectLoop, TheHopLimitTheCheckAndTheDeadlineEndTheChain) {
  a.script("/loop", {Reply::redirect(302, a.url("/loop"))});
  RedirectRules rules;
  rules.max_hops = 3;
  HttpResult res = send_following(*client, Request::get(a.url("/loop")), rules);
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error->redirect);
  EXPECT_EQ(res.error->chain.back(), "too many redirects");
  EXPECT_EQ(a.count("/loop"), 4u);

  // Past the limit, a fetch sees the redirect itself.
  rules.answer_past_limit = true;
  res = send_following(*client, Request::get(a.url("/loop")), rules);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res.response.status, 302);

  rules = {};
  rules.check = [&](const std::vector<std::string>& visited, const std::string& next) -> std::optional<std::string> {
    EXPECT_EQ(visited.front(), a.url("/loop"));
    if (visited.size() < 2) return std::nullopt;
    return "no more: " + next;
  };
  res = send_following(*client, Request::get(a.url("/loop")), rules);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error->chain.back(), "no more: " + a.url("/loop"));

  a.script("/slow", {Reply::redirect(302, a.url("/slow")).after(std::chrono::milliseconds(150))});
  rules = {};
  rules.limit = std::chrono::milliseconds(400);
  res = send_following(*client, Request::get(a.url("/slow")), rules);
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error->timeout) << res.error->joined();
}

TEST_F(RedirectLoop, TheCallersCallbacksSeeOnlyTheAnswerThatIsNotFollowed) {
  a.script("/hop", {Reply::redirect(302, a.url("/body"))});
  a.script("/body", {Reply::ok("final body")});
  std::vector<int> heads;
  std::string streamed;
  Request r = Request::get(a.url("/hop"));
  r.on_head = [&](const Response& h) {
    heads.push_back(h.status);
    return true;
  };
  r.on_data = [&](const char* d, size_t n) {
    streamed.append(d, n);
    return true;
  };
  ASSERT_TRUE(send_following(*client, r, {}).ok());
  EXPECT_EQ(heads, std::vector<int>{200});
  EXPECT_EQ(streamed, "final body");
}

}  // namespace
}  // namespace kestro::http
