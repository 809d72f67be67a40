// The HTTP client wrapper against loopback servers: bodies and heads, TLS trust, failure
// kinds and their chains, limits, streaming, cancellation, manual redirects, proxies.
#include "http/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "fixtures/test_pki.h"
#include "fixtures/test_server.h"
#include "support/bridge_harness.h"

namespace kestro::http {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using testing::TestPki;
using testing::TestServer;

// A listener that accepts, reads the request, and closes without answering.
class SilentCloser {
 public:
  SilentCloser() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 4);
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, 0);
      ::close(c);
    });
  }
  ~SilentCloser() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_;
  std::thread thread_;
};

TEST(HttpClientBasics, GetReturnsStatusHeadersAndBodyAndSendsOnlyTheGivenHeaders) {
  TestServer srv;
  Reply r = Reply::ok("hello", "text/plain");
  r.status = 201;
  r.headers = {{"X-Test", "one"}};
  srv.script("/h", {r});
  ClientOptions o;
  o.default_headers = {{"X-Default", "d"}};
  auto client = HttpClient::create(o);
  Request req = Request::get(srv.url("/h"));
  req.headers = {{"X-Req", "r"}};
  auto res = client->send(req);
  ASSERT_TRUE(res.ok()) << res.error->joined();
  EXPECT_EQ(res.response.status, 201);
  EXPECT_EQ(res.response.body, "hello");
  EXPECT_EQ(res.response.header("x-test"), "one");
  EXPECT_EQ(res.response.content_length(), 5u);
  EXPECT_EQ(res.response.http_version, "1.1");
  EXPECT_GT(res.response.header_bytes, 40u);
  auto got = srv.requests().at(0);
  EXPECT_EQ(got.headers.count("user-agent"), 0u);
  EXPECT_EQ(got.headers.find("x-default")->second, "d");
  EXPECT_EQ(got.headers.find("x-req")->second, "r");
}

TEST(HttpClientBasics, BodiesFromMemoryAndFileWithUploadProgressAndNoAddedContentType) {
  TestServer srv;
  srv.post("/up", [](const httplib::Request& q, httplib::Response& s) {
    s.set_content(std::to_string(q.body.size()), "text/plain");
  });
  srv.put("/up", [](const httplib::Request& q, httplib::Response& s) {
    s.set_content(std::to_string(q.body.size()), "text/plain");
  });
  testing::TempDir tmp;
  const std::string big = testing::generated_body(3 << 20);
  { std::ofstream(tmp / "body.bin", std::ios::binary) << big; }
  auto client = HttpClient::create();

  Request post = Request::get(srv.url("/up"));
  post.method = "POST";
  post.body = "abc";
  auto a = client->send(post);
  ASSERT_TRUE(a.ok()) << a.error->joined();
  EXPECT_EQ(a.response.body, "3");

  Request put = Request::get(srv.url("/up"));
  put.method = "PUT";
  put.body_file = tmp / "body.bin";
  put.headers = {{"Content-Type", "application/octet-stream"}};
  uint64_t last_sent = 0, last_total = 0;
  put.on_upload_progress = [&](uint64_t sent, uint64_t total) {
    last_sent = sent;
    last_total = total;
  };
  auto b = client->send(put);
  ASSERT_TRUE(b.ok()) << b.error->joined();
  EXPECT_EQ(b.response.body, std::to_string(big.size()));
  EXPECT_EQ(last_sent, big.size());
  EXPECT_EQ(last_total, big.size());

  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, "abc");
  EXPECT_EQ(reqs[0].headers.count("content-type"), 0u);
  EXPECT_EQ(reqs[0].headers.count("expect"), 0u);
  EXPECT_EQ(reqs[1].method, "PUT");
  EXPECT_EQ(reqs[1].body, big);
  EXPECT_EQ(reqs[1].headers.find("content-type")->second, "application/octet-stream");
}

TEST(HttpClientBasics, BodyFromRangesOfFilesInOrder) {
  TestServer srv;
  srv.post("/up",
           [](const httplib::Request& q, httplib::Response& s) { s.set_content(q.body, "application/octet-stream"); });
  testing::TempDir tmp;
  const std::string a = testing::generated_body(1 << 20), b = "0123456789";
  std::ofstream(tmp / "a.bin", std::ios::binary) << a;
  std::ofstream(tmp / "b.bin", std::ios::binary) << b;
  auto client = HttpClient::create();
  Request post = Request::get(srv.url("/up"));
  post.method = "POST";
  post.body_ranges = {
      {tmp / "b.bin", 2, 3}, {tmp / "a.bin", 0, a.size()}, {tmp / "b.bin", 9, 0}, {tmp / "b.bin", 7, 3}};
  auto r = client->send(post);
  ASSERT_TRUE(r.ok()) << r.error->joined();
  EXPECT_TRUE(r.response.body == "234" + a + "789");
  // A range past the end of its file fails the request instead of sending a short body.
  post.body_ranges = {{tmp / "b.bin", 5, 10}};
  EXPECT_FALSE(client->send(post).ok());
  post.body_ranges = {{tmp / "missing.bin", 0, 1}};
  auto missing = client->send(post);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error->joined().find("could not open the body file"), std::string::npos);
}

TEST(HttpClientBasics, ManyThreadsShareOneClient) {
  TestServer srv;
  srv.script("/g", {Reply::generated(200000)});
  auto client = HttpClient::create();
  const std::string want = testing::generated_body(200000);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 8; ++i) {
        auto r = client->send(Request::get(srv.url("/g")));
        if (r.ok() && r.response.body == want) ++good;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 96);
}

TEST(HttpClientBody, CapStreamingHeadOnlyAndCallbacksThatStop) {
  TestServer srv;
  srv.script("/len", {Reply::generated(1000)});
  srv.script("/chunked", {Reply::generated(1000, true)});
  srv.script("/big", {Reply::generated(64 << 20)});
  auto client = HttpClient::create();

  for (std::string path : {"/len", "/chunked"}) {
    Request at_cap = Request::get(srv.url(path));
    at_cap.max_body = 1000;
    auto ok = client->send(at_cap);
    ASSERT_TRUE(ok.ok()) << path;
    EXPECT_EQ(ok.response.body.size(), 1000u);

    Request over = Request::get(srv.url(path));
    over.max_body = 999;
    auto bad = client->send(over);
    ASSERT_FALSE(bad.ok()) << path;
    EXPECT_TRUE(bad.error->body_too_large);
    EXPECT_TRUE(bad.error->head_received);
    EXPECT_LE(bad.response.body.size(), 999u);
  }

  // Streamed to a callback: nothing kept in the response.
  Request stream = Request::get(srv.url("/big"));
  uint64_t seen = 0;
  bool content_ok = true;
  stream.on_data = [&](const char* d, size_t n) {
    for (size_t i = 0; i < n; i += 4099)
      if (d[i] != testing::generated_byte(seen + i)) content_ok = false;
    seen += n;
    return true;
  };
  auto s = client->send(stream);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(seen, 64u << 20);
  EXPECT_TRUE(content_ok);
  EXPECT_TRUE(s.response.body.empty());

  // A callback that says stop ends the request as cancelled.
  Request stop = Request::get(srv.url("/big"));
  uint64_t got = 0;
  stop.on_data = [&](const char*, size_t n) {
    got += n;
    return got < (1 << 20);
  };
  auto st = client->send(stop);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error->cancelled);
  EXPECT_LT(got, 8u << 20);

  // on_head sees the head first and may refuse the body.
  Request refuse = Request::get(srv.url("/big"));
  std::optional<uint64_t> announced;
  refuse.on_head = [&](const Response& h) {
    announced = h.content_length();
    return false;
  };
  auto rf = client->send(refuse);
  ASSERT_FALSE(rf.ok());
  EXPECT_TRUE(rf.error->cancelled);
  EXPECT_TRUE(rf.error->head_received);
  EXPECT_EQ(announced, 64u << 20);
  EXPECT_EQ(rf.response.status, 200);

  // Head only: success without the body.
  Request head = Request::get(srv.url("/big"));
  head.head_only = true;
  auto h = client->send(head);
  ASSERT_TRUE(h.ok()) << h.error->joined();
  EXPECT_EQ(h.response.status, 200);
  EXPECT_TRUE(h.response.body.empty());
}

TEST(HttpClientBody, CancelFlagStopsARunningRequest) {
  TestServer srv;
  srv.get("/slow", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t off, httplib::DataSink& sink) {
      if (off > 0) std::this_thread::sleep_for(50ms);
      return off < 200 ? sink.write("x", 1) : (sink.done(), true);
    });
  });
  auto client = HttpClient::create();
  std::atomic<bool> cancel{false};
  Request r = Request::get(srv.url("/slow"));
  r.cancel = &cancel;
  std::thread t([&] {
    std::this_thread::sleep_for(150ms);
    cancel = true;
  });
  auto start = std::chrono::steady_clock::now();
  auto res = client->send(r);
  t.join();
  ASSERT_FALSE(res.ok());
  EXPECT_TRUE(res.error->cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(HttpClientTls, TrustNeedsTheCaAndTheRightName) {
  TestServer srv(TestServer::Scheme::Https);
  srv.script("/x", {Reply::ok("ok")});
  ClientOptions trusted;
  trusted.extra_ca_file = TestPki::shared().ca_file();
  trusted.resolve = srv.resolve_entries({"a.kestrolumivarda.app", "not-named.invalid"});
  ClientOptions untrusted = trusted;
  untrusted.extra_ca_file.clear();

  auto good = HttpClient::create(trusted)->send(Request::get(srv.url("/x", "a.kestrolumivarda.app")));
  ASSERT_TRUE(good.ok()) << good.error->joined();

  auto unknown_ca = HttpClient::create(untrusted)->send(Request::get(srv.url("/x", "a.kestrolumivarda.app")));
  ASSERT_FALSE(unknown_ca.ok());
  EXPECT_TRUE(unknown_ca.error->tls);
  EXPECT_TRUE(unknown_ca.error->connect);
  EXPECT_FALSE(unknown_ca.error->request_sent);
  EXPECT_NE(unknown_ca.error->joined().find("certificate"), std::string::npos) << unknown_ca.error->joined();

  auto wrong_name = HttpClient::create(trusted)->send(Request::get(srv.url("/x", "not-named.invalid")));
  ASSERT_FALSE(wrong_name.ok());
  EXPECT_TRUE(wrong_name.error->tls);
  EXPECT_EQ(srv.count("/x"), 1u);
}

TEST(HttpClientTls, AcceptAnyCertificateReportsAndPinsTheFingerprint) {
  const auto self = TestPki::shared().self_signed({"nas.example.test"});
  TestServer srv(TestServer::Scheme::Https, self);
  srv.script("/x", {Reply::ok("ok")});
  const std::string fp = TestPki::sha256_of(self.cert_file);

  ClientOptions tofu;
  tofu.accept_any_certificate = true;
  auto first = HttpClient::create(tofu)->send(Request::get(srv.url("/x")));
  ASSERT_TRUE(first.ok()) << first.error->joined();
  EXPECT_EQ(first.response.peer_sha256, fp);

  ClientOptions pinned = tofu;
  std::string with_colons;
  for (size_t i = 0; i < fp.size(); i += 2) with_colons += (i ? ":" : "") + fp.substr(i, 2);
  pinned.pinned_sha256 = with_colons;
  auto pinned_client = HttpClient::create(pinned);
  for (int i = 0; i < 2; ++i) {
    auto again = pinned_client->send(Request::get(srv.url("/x")));
    ASSERT_TRUE(again.ok()) << again.error->joined();
    EXPECT_EQ(again.response.peer_sha256, fp);
  }

  ClientOptions wrong_pin = tofu;
  wrong_pin.pinned_sha256 = std::string(64, 'a');
  auto refused = HttpClient::create(wrong_pin)->send(Request::get(srv.url("/x")));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error->tls);
  EXPECT_FALSE(refused.error->request_sent);
  EXPECT_EQ(srv.count("/x"), 3u);  // the refused handshake sent nothing

  ClientOptions strict;  // the default: the self-signed certificate is refused
  auto no = HttpClient::create(strict)->send(Request::get(srv.url("/x")));
  ASSERT_FALSE(no.ok());
  EXPECT_TRUE(no.error->tls);
}

TEST(HttpClientBuild, BadSettingsAreRefusedWithAChain) {
  struct Case {
    const char* what;
    ClientOptions options;
    const char* needle;
  };
  ClientOptions missing_ca;
  missing_ca.extra_ca_file = "/nonexistent/ca.pem";
  testing::TempDir tmp;
  std::ofstream(tmp / "empty.pem") << "not a certificate";
  ClientOptions empty_ca;
  empty_ca.extra_ca_file = tmp / "empty.pem";
  ClientOptions bad_pin;
  bad_pin.accept_any_certificate = true;
  bad_pin.pinned_sha256 = "xyz";
  ClientOptions no_proxy_given;
  no_proxy_given.proxy_mode = ProxyMode::Explicit;
  for (const Case& c : {Case{"missing CA", missing_ca, "(os error 2)"}, Case{"empty CA", empty_ca, "no certificate"},
                        Case{"bad pin", bad_pin, "SHA-256"}, Case{"proxy", no_proxy_given, "proxy"}}) {
    try {
      HttpClient::create(c.options);
      ADD_FAILURE() << c.what;
    } catch (const HttpClientBuildError& e) {
      EXPECT_EQ(std::string(e.what()), "error building the http client") << c.what;
      EXPECT_NE(e.error.joined().find(c.needle), std::string::npos) << c.what << ": " << e.error.joined();
    }
  }
}

TEST(HttpClientErrors, EachFailureKindIsFlaggedAndChained) {
  TestServer srv;
  srv.script("/slow", {Reply::ok("late").after(1500ms)});
  Reply cut = Reply::generated(1 << 20);
  cut.cut_after = 1000;
  srv.script("/cut", {cut});
  srv.get("/stall", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t off, httplib::DataSink& sink) {
      if (off > 0) {
        std::this_thread::sleep_for(2500ms);
        return false;
      }
      return sink.write("x", 1);
    });
  });
  SilentCloser closer;
  const uint16_t dead = testing::unused_port();
  ClientOptions o;
  o.idle_timeout = 300ms;
  auto client = HttpClient::create(o);

  {  // refused
    auto r = client->send(Request::get("http://user:secret@127.0.0.1:" + std::to_string(dead) + "/p?token=abc"));
    ASSERT_FALSE(r.ok());
    const auto& e = *r.error;
    EXPECT_TRUE(e.refused && e.connect);
    EXPECT_FALSE(e.request_sent || e.timeout || e.head_received || e.reset);
    EXPECT_EQ(e.text(), "error sending request for url (http://127.0.0.1:" + std::to_string(dead) + "/p)");
    EXPECT_NE(e.joined().find(" \u21b3 error trying to connect: connection refused"), std::string::npos) << e.joined();
    EXPECT_NE(e.joined().find("(os error 111)"), std::string::npos) << e.joined();
    EXPECT_EQ(e.joined().find("secret"), std::string::npos);
    EXPECT_EQ(e.joined().find("token"), std::string::npos);
  }
  {  // whole-request time limit while waiting for the head
    Request req = Request::get(srv.url("/slow"));
    req.total_timeout = 200ms;
    auto t0 = std::chrono::steady_clock::now();
    auto r = client->send(req);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->timeout);
    EXPECT_TRUE(r.error->request_sent);
    EXPECT_FALSE(r.error->connect);
    EXPECT_NE(r.error->joined().find("timed out"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  }
  {  // a zero limit expires at once
    Request req = Request::get(srv.url("/slow"));
    req.total_timeout = 0ms;
    auto r = client->send(req);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->timeout);
    EXPECT_FALSE(r.error->request_sent);
  }
  {  // silence in the middle of the body
    auto t0 = std::chrono::steady_clock::now();
    auto r = client->send(Request::get(srv.url("/stall")));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->timeout);
    EXPECT_TRUE(r.error->head_received);
    EXPECT_EQ(r.error->text().rfind("error reading response body", 0), 0u) << r.error->text();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2400ms);
  }
  {  // body cut short
    auto r = client->send(Request::get(srv.url("/cut")));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->reset);
    EXPECT_TRUE(r.error->head_received);
    EXPECT_TRUE(r.error->request_sent);
    EXPECT_NE(r.error->joined().find("closed before message completed"), std::string::npos) << r.error->joined();
  }
  {  // the server read the request and closed without a word
    auto r = client->send(Request::get("http://127.0.0.1:" + std::to_string(closer.port()) + "/"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->reset);
    EXPECT_TRUE(r.error->request_sent);
    EXPECT_FALSE(r.error->head_received);
    EXPECT_FALSE(r.error->connect);
  }
}

TEST(HttpClientRedirects, ComeBackAsIsOrAreFollowedUnderThePolicy) {
  TestServer srv;
  srv.script("/r1", {Reply::redirect(302, "/r2?x=1")});
  srv.script("/r2", {Reply::redirect(301, "http://other.example.test:" + std::to_string(srv.port()) + "/final")});
  srv.script("/final", {Reply::ok("done")});
  srv.script("/see-other", {Reply::redirect(303, "/final")});
  ClientOptions o;
  o.resolve = srv.resolve_entries({"a.example.test", "other.example.test"});
  auto client = HttpClient::create(o);

  auto plain = client->send(Request::get(srv.url("/r1", "a.example.test")));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.response.status, 302);
  EXPECT_TRUE(plain.response.is_redirect());
  EXPECT_EQ(plain.response.header("location"), "/r2?x=1");
  EXPECT_EQ(srv.count("/r2"), 0u);

  std::vector<std::vector<std::string>> seen;
  Request req = Request::get(srv.url("/r1", "a.example.test"));
  req.headers = {{"Authorization", "Bearer t"}, {"X-Keep", "k"}};
  auto followed = client->send_following(req, [&](const std::vector<std::string>& visited, const std::string& next) {
    seen.push_back(visited);
    seen.back().push_back(next);
    return std::optional<std::string>();
  });
  ASSERT_TRUE(followed.ok()) << followed.error->joined();
  EXPECT_EQ(followed.response.body, "done");
  EXPECT_EQ(followed.response.url, srv.url("/final", "other.example.test"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (std::vector<std::string>{srv.url("/r1", "a.example.test"), srv.url("/r2?x=1", "a.example.test"),
                                               srv.url("/final", "other.example.test")}));
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[2].headers.count("authorization"), 1u);  // same host keeps it
  EXPECT_EQ(reqs[3].headers.count("authorization"), 0u);  // another host does not get it
  EXPECT_EQ(reqs[3].headers.count("x-keep"), 1u);

  Request post = Request::get(srv.url("/see-other", "a.example.test"));
  post.method = "POST";
  post.body = "payload";
  auto see = client->send_following(post, nullptr);
  ASSERT_TRUE(see.ok());
  EXPECT_EQ(srv.requests().back().method, "GET");
  EXPECT_EQ(srv.requests().back().body, "");

  auto refused = client->send_following(
      Request::get(srv.url("/r1", "a.example.test")),
      [](const std::vector<std::string>&, const std::string&) { return std::optional<std::string>("no way"); });
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error->redirect);
  EXPECT_EQ(refused.error->chain.at(1), "no way");
  EXPECT_EQ(refused.error->text().rfind("error following redirect for url (", 0), 0u);
}

TEST(HttpClientProxy, EnvironmentProxyIsUsedUnlessSwitchedOff) {
  TestServer srv;
  srv.script("/x", {Reply::ok("direct")});
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    const char* old = std::getenv(v);
    saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    unsetenv(v);
  }
  setenv("http_proxy", dead_proxy.c_str(), 1);

  ClientOptions env;
  auto via_env = HttpClient::create(env)->send(Request::get(srv.url("/x")));
  ClientOptions none;
  none.proxy_mode = ProxyMode::None;
  auto direct = HttpClient::create(none)->send(Request::get(srv.url("/x")));
  unsetenv("http_proxy");
  ClientOptions explicit_proxy;
  explicit_proxy.proxy_mode = ProxyMode::Explicit;
  explicit_proxy.proxy = dead_proxy;
  auto via_explicit = HttpClient::create(explicit_proxy)->send(Request::get(srv.url("/x")));

  for (const auto& [k, v] : saved)
    if (v) setenv(k.c_str(), v->c_str(), 1);

  ASSERT_FALSE(via_env.ok());
  EXPECT_TRUE(via_env.error->connect);
  ASSERT_TRUE(direct.ok()) << direct.error->joined();
  EXPECT_EQ(direct.response.body, "direct");
  ASSERT_FALSE(via_explicit.ok());
  EXPECT_EQ(srv.count("/x"), 1u);
}

TEST(HttpClientRedirects, ReferencesResolveAgainstTheBase) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  };
  for (const Case& c : {Case{"https://a.test/x/y?q", "z", "https://a.test/x/z"},
                        Case{"https://a.test/x/y", "/r?s=1", "https://a.test/r?s=1"},
                        Case{"https://a.test/x/y", "//b.test/p", "https://b.test/p"},
                        Case{"https://a.test/x/y", "http://c.test:81/", "http://c.test:81/"},
                        Case{"https://a.test/x/y/", "../up", "https://a.test/x/up"}}) {
    EXPECT_EQ(resolve_reference(c.base, c.ref).value_or("<none>"), c.want) << c.base << " + " << c.ref;
  }
}

}  // namespace
}  // namespace kestro::http
