/*
 * Drives api_fetch end to end against loopback servers and checks which of its two attempts
 * answered, what reached the wire and which error text came back. Most tests build their
 * ApiClients through clients(), which maps the API hosts to chosen local ports, so picking two
 * ports decides how the direct and the second attempt end. Success is read from the ApiFetchResult
 * and failure from the text caught by failure(). A server path has to be scripted before the call;
 * its request count afterwards shows whether anything was sent, and how often. Tests on plain http
 * hosts first widen the fetch scope with ScopedFetchPatterns.
 */
#include "netdiag/api_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "base/build_settings.h"
#include "base/error.h"
#include "http/fetch_scope.h"
#include "fixtures/test_server.h"
#include "netdiag/raw_server.h"
#include "netdiag/tinyproxy.h"
#include "support/bridge_harness.h"

namespace kestro::netdiag {
// Declared outside the unnamed namespace on purpose: inside it, this would name a different
// function with internal linkage and the link would fail.
void register_commands(ipc::CommandTable& table);
namespace {

using kestro::testing::RawServer;
using kestro::testing::Reply;
using kestro::testing::TestPki;
using kestro::testing::TestServer;

// Stands between the direct attempt's error and the second attempt's error in one message. Finding
// it proves that both attempts failed; its absence means the first failure was final. The text
// before it belongs to the direct attempt.
const char* const kProxySeparator = " | com proxy do sistema: ";

// Returns an empty host when the base does not split, so that an empty optional is not
// dereferenced during static initialisation.
std::string host_of(std::string_view base) {
  auto parts = http::split_fetch_url(base);
  return parts ? parts->host : std::string();
}

// The shipped API hosts, reached on loopback through the clients' connect-to mapping, so the
// real scope and certificate checks run.
const std::string kApiHost = host_of(settings::kApiBases[0]);
// A second host that is in scope but differs from kApiHost, which the redirect test needs to see
// headers dropped on a change of host.
const std::string kApiHostB = host_of(settings::kApiBases[2]);

// No port is written, so the URL means 443, the port that to() maps.
std::string api_url(const std::string& path, const std::string& host = kApiHost) {
  return "https://" + host + path;
}

std::string to(const std::string& host, uint16_t port) {
  return host + ":443:127.0.0.1:" + std::to_string(port);
}

// Clients whose direct attempt reaches direct_port and whose system-proxy attempt reaches
// proxy_port (for both API hosts).
std::unique_ptr<ApiClients> clients(uint16_t direct_port, uint16_t proxy_port,
                                    std::function<void(http::ClientOptions&, bool)> more = {}) {
  // Captures by copy, so the callback does not depend on this function's parameters once it has
  // returned.
  return std::make_unique<ApiClients>([=](http::ClientOptions& o, bool direct) {
    o.extra_ca_file = TestPki::shared().ca_file();
    const uint16_t port = direct ? direct_port : proxy_port;
    o.connect_to = {to(kApiHost, port), to(kApiHostB, port)};
    // Runs last, so a test can override the CA file or the mapping set above.
    if (more) more(o, direct);
  });
}

// The default limit of 5000 ms keeps a silent peer from hanging a test. A limit of 0 is a real
// value here and differs from an empty optional.
ApiFetchArgs args(std::string method, std::string url, HeaderMap headers = {},
                  std::optional<std::string> body = std::nullopt, std::optional<uint64_t> timeout = 5000) {
  return ApiFetchArgs{std::move(method), std::move(url), std::move(headers), std::move(body), timeout};
}

// Returns the message of a call that is expected to throw CommandError. If the call answers
// instead, that is recorded as a failure and an empty string is returned, so the caller continues
// and its own text checks report too. Other exception types pass through.
std::string failure(const ApiFetchArgs& a, ApiClients& c) {
  try {
    ApiFetchResult r = api_fetch(a, c);
    ADD_FAILURE() << "answered " << r.status;
  } catch (const CommandError& e) {
    return e.what();
  }
  return {};
}

class NetdiagApiFetch : public ::testing::Test {
 protected:
  // Proxy variables inherited from the machine would change where the second attempt goes.
  void SetUp() override { kestro::testing::clear_proxy_environment(); }
  // A port without a listener, so a connection to it is refused at once instead of running into
  // the time limit.
  uint16_t closed_ = kestro::testing::unused_port();
};

// An error status is a result: it must neither throw nor start the second attempt. Both ports lead
// to the same server, so a wrongly repeated request would show up as a count of 2 for its path.
TEST_F(NetdiagApiFetch, EveryStatusIsAnAnswerSentOnce) {
  TestServer srv(TestServer::Scheme::Https);
  auto c = clients(srv.port(), srv.port());
  struct Case {
    std::string path;
    Reply reply;
    uint16_t status;
  };
  const std::vector<Case> cases = {{"/ok", Reply::ok("{\"a\":1}", "application/json"), 200},
                                   {"/auth", Reply::status_only(401), 401},
                                   {"/boom", Reply::status_only(500), 500},
                                   {"/busy", Reply::status_only(503), 503}};
  for (const auto& cs : cases) srv.script(cs.path, {cs.reply});
  for (const auto& cs : cases) {
    ApiFetchResult r = api_fetch(args("GET", api_url(cs.path)), *c);
    EXPECT_EQ(r.status, cs.status) << cs.path;
    EXPECT_EQ(r.body, cs.reply.body) << cs.path;
    EXPECT_FALSE(r.via_proxy) << cs.path;
    EXPECT_EQ(srv.count(cs.path), 1u) << cs.path << " reached the server once";
  }
}

TEST_F(NetdiagApiFetch, ConcurrentFirstCallsShareOneClientPerPath) {
  TestServer srv(TestServer::Scheme::Https);
  srv.script("/x", {Reply::ok("x")});
  auto c = clients(srv.port(), srv.port());
  std::vector<std::thread> threads;
  // The threads do no more than add to this counter; the checks wait until all have been joined.
  std::atomic<int> ok{0};
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      if (api_fetch(args("GET", api_url("/x")), *c).status == 200) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 16);
  // Asking twice with the same flag must give the same client, while the two flags must give
  // different ones, because the options callback may configure each path differently.
  EXPECT_EQ(c->shared_api_client(true), c->shared_api_client(true));
  EXPECT_NE(c->shared_api_client(true), c->shared_api_client(false));
  EXPECT_EQ(srv.count("/x"), 16u);
}

// A method that is not an HTTP token is refused, never replaced by another: nothing is sent on
// either attempt.
TEST_F(NetdiagApiFetch, AMethodThatIsNoTokenIsRefused) {
  // Plain http to loopback is added to the scope so that the method is the only thing wrong with
  // each call.
  http::ScopedFetchPatterns scope({"http://127.0.0.1:*/*"});
  RawServer raw(RawServer::Mode::Answer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  // No connect-to mapping is needed, since the URL itself names the loopback port.
  auto c = std::make_unique<ApiClients>();
  // The values contain a space, a non-ASCII letter, a complete request, a trailing line break, a
  // tab and a colon. Written as given, the third would put a second request on the connection.
  for (const std::string method :
       {"GE T", "G\xC3\x89T", "GET /x HTTP/1.1\r\nHost: evil.test\r\n\r\nGET", "GET\r\n", "POST\t", "GET:"}) {
    SCOPED_TRACE(method);
    try {
      api_fetch(args(method, raw.url("/p")), *c);
      ADD_FAILURE() << "sent";
    } catch (const CommandError& e) {
      // Comparing the whole text also shows that kProxySeparator is absent: the refusal comes
      // once, not once per attempt.
      EXPECT_EQ(std::string(e.what()), "Método HTTP inválido.");
    }
  }
  EXPECT_TRUE(raw.requests().empty());
}

TEST_F(NetdiagApiFetch, RequestGoesOnTheWireAsThePageGaveIt) {
  http::ScopedFetchPatterns scope({"http://127.0.0.1:*/*"});
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string request_line;
  };
  // An empty method becomes GET, but "get" keeps its lower case, because HTTP methods are
  // case-sensitive and the caller's spelling is not corrected.
  const std::vector<Case> cases = {
      {"GET", std::nullopt, "GET /p HTTP/1.1"},
      {"", std::nullopt, "GET /p HTTP/1.1"},
      {"get", std::nullopt, "get /p HTTP/1.1"},
      {"DELETE", std::nullopt, "DELETE /p HTTP/1.1"},
      {"POST", "{\"nome\":\"Jo\xC3\xA3o\"}", "POST /p HTTP/1.1"},
      {"PATCH", "x", "PATCH /p HTTP/1.1"},
  };
  for (const auto& cs : cases) {
    // A new server for each case, so that requests() holds just the request made in this round.
    RawServer raw(RawServer::Mode::Answer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    auto c = std::make_unique<ApiClients>();
    ApiFetchResult r = api_fetch(
        args(cs.method, raw.url("/p"), {{"X-Nome", "Jo\xC3\xA3o"}, {"Accept", "application/json"}}, cs.body), *c);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok");
    auto reqs = raw.requests();
    ASSERT_EQ(reqs.size(), 1u) << cs.method;
    const std::string& wire = reqs[0];
    EXPECT_TRUE(wire.starts_with(cs.request_line + "\r\n")) << wire;
    // Caller header names are expected in lower case and values byte for byte, so the two UTF-8
    // bytes of the accented letter must survive. The line breaks at both ends of the pattern make
    // it match a whole header line.
    EXPECT_NE(wire.find("\r\nx-nome: Jo\xC3\xA3o\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("\r\naccept: application/json\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("\r\nUser-Agent: KestroUploader/" + std::string(kestro::settings::kAppVersion) + "\r\n"),
              std::string::npos)
        << wire;
    // Header names may be written in any case, so the search runs on a lower-case copy. curl on
    // its own labels a POST body as form data and can add an Expect header to large uploads;
    // neither may appear.
    std::string lower = wire;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lower.find("content-type"), std::string::npos) << "no Content-Type of our own: " << wire;
    EXPECT_EQ(lower.find("expect:"), std::string::npos) << wire;
    EXPECT_EQ(lower.find("accept-encoding"), std::string::npos) << wire;
    if (cs.body) {
      // The body has to be the last bytes after the blank line. This also rules out chunked
      // framing, which would end with a zero-length chunk.
      EXPECT_TRUE(wire.ends_with("\r\n\r\n" + *cs.body)) << wire;
    }
  }
}

TEST_F(NetdiagApiFetch, BodyIsDecodedByItsCharset) {
  TestServer srv(TestServer::Scheme::Https);
  // In windows-1252, E3 is a letter, 80 the euro sign and 93 and 94 curly quotes, so each of these
  // single bytes becomes a sequence of two or three UTF-8 bytes.
  srv.script("/cp1252", {Reply::ok("Jo\xE3o \x80 \x93ok\x94", "text/plain; charset=windows-1252")});
  // FF cannot occur in UTF-8 and becomes U+FFFD, while the text around it is kept. The literal is
  // split because "\xFFb" would be read as one longer hex escape.
  srv.script("/broken", {Reply::ok("{\"n\":\"a\xFF"
                                   "b\"}",
                                   "application/json")});
  // The byte order mark outranks the latin1 label and is itself removed, which leaves "{}".
  srv.script("/bom", {Reply::ok("\xEF\xBB\xBF{}", "application/json; charset=latin1")});
  auto c = clients(srv.port(), srv.port());
  EXPECT_EQ(api_fetch(args("GET", api_url("/cp1252")), *c).body, "Jo\xC3\xA3o \xE2\x82\xAC \xE2\x80\x9Cok\xE2\x80\x9D");
  EXPECT_EQ(api_fetch(args("GET", api_url("/broken")), *c).body,
            "{\"n\":\"a\xEF\xBF\xBD"
            "b\"}");
  EXPECT_EQ(api_fetch(args("GET", api_url("/bom")), *c).body, "{}");
}

// A limit of 0 ms means that no time is left, unlike curl's own timeout option, where 0 switches
// the limit off. Both halves of the message must report the timeout, and the scripted path must
// stay untouched.
TEST_F(NetdiagApiFetch, ZeroTimeLimitFailsBothAttemptsAtOnce) {
  TestServer srv(TestServer::Scheme::Https);
  srv.script("/x", {Reply::ok("x")});
  auto c = clients(srv.port(), srv.port());
  const auto start = std::chrono::steady_clock::now();
  std::string msg = failure(args("GET", api_url("/x"), {}, std::nullopt, 0), *c);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  const size_t sep = msg.find(kProxySeparator);
  ASSERT_NE(sep, std::string::npos) << msg;
  EXPECT_NE(msg.substr(0, sep).find("timed out"), std::string::npos) << msg;
  EXPECT_NE(msg.substr(sep).find("timed out"), std::string::npos) << msg;
  // The arrow joins an error to its cause within one attempt's chain, whereas kProxySeparator
  // joins the chains of the two attempts.
  EXPECT_NE(msg.find(" \u21b3 "), std::string::npos) << msg;
  EXPECT_EQ(srv.count("/x"), 0u);
}

TEST_F(NetdiagApiFetch, BadHeadersFailBothAttemptsBeforeSending) {
  TestServer srv(TestServer::Scheme::Https);
  srv.script("/x", {Reply::ok("x")});
  auto c = clients(srv.port(), srv.port());
  // One flaw per map: a space in the name, a line feed in the value, an empty name, a colon in the
  // name, a non-ASCII name and a DEL in the value. A line feed sent as given would start a header
  // line of its own.
  const std::vector<HeaderMap> bad = {{{"X Nome", "v"}}, {{"X-A", "a\nb"}},     {{"", "v"}},
                                      {{"X-A:", "v"}},   {{"X-\xC3\x81", "v"}}, {{"X-A", "a\x7f"}}};
  for (const auto& h : bad) {
    // POST is deliberate. A write is not repeated once it may have arrived, but here nothing was
    // sent, so the second attempt still takes place and the separator appears.
    std::string msg = failure(args("POST", api_url("/x"), h, "{}"), *c);
    EXPECT_NE(msg.find(kProxySeparator), std::string::npos) << msg;
    EXPECT_NE(msg.find("invalid header"), std::string::npos) << msg;
  }
  EXPECT_EQ(srv.count("/x"), 0u);
  // A tab and bytes above 0x7F are fine in values.
  EXPECT_EQ(api_fetch(args("GET", api_url("/x"), {{"X-A", "a\tb \xC3\xA9"}}), *c).status, 200);
}

TEST_F(NetdiagApiFetch, UrlsOutsideTheFetchScopeAreRefusedBeforeAnyRequest) {
  TestServer srv(TestServer::Scheme::Https);
  srv.script("/x", {Reply::ok("x")});
  auto c = clients(srv.port(), srv.port());
  struct Case {
    std::string url;
    std::string message;
  };
  // The first three do not count as fetch URLs: capital scheme, foreign scheme, leading space. The
  // others split correctly but have the wrong scheme, host or port. The reported address leaves
  // out the query, so "?token=abc" does not end up in the error text. An empty host is reported as
  // not allowed, not as invalid.
  const std::vector<Case> cases = {
      {"HTTPS://" + kApiHost + "/x", "URL inválida"},
      {"ftp://" + kApiHost + "/x", "URL inválida"},
      {" https://" + kApiHost + "/x", "URL inválida"},
      {"http://" + kApiHost + "/x", "Endereço não permitido para requisições à API: http://" + kApiHost + "/x"},
      {"https://evil.example/x?token=abc", "Endereço não permitido para requisições à API: https://evil.example/x"},
      {"https://" + kApiHost + ":8443/x",
       "Endereço não permitido para requisições à API: https://" + kApiHost + ":8443/x"},
      {"http://", "Endereço não permitido para requisições à API: http://"},
  };
  // Equality with the whole message also proves that no second attempt was added to it.
  for (const auto& cs : cases) EXPECT_EQ(failure(args("GET", cs.url), *c), cs.message) << cs.url;
  EXPECT_EQ(srv.count("/x"), 0u);
}

TEST_F(NetdiagApiFetch, RedirectsStayInsideTheFetchScope) {
  TestServer srv(TestServer::Scheme::Https);
  srv.script("/away", {Reply::redirect(302, "https://evil.example/steal")});
  srv.script("/moved", {Reply::redirect(307, api_url("/here", kApiHostB))});
  srv.script("/here", {Reply::ok("here")});
  auto c = clients(srv.port(), srv.port());

  // The redirect leads from kApiHost to kApiHostB. Both are mapped to the same server, so
  // requests() lists the two hops in order and their headers can be compared.
  ApiFetchResult r = api_fetch(args("GET", api_url("/moved"), {{"Authorization", "Bearer segredo"}}), *c);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "here");
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].headers.count("authorization"), 1u);
  EXPECT_EQ(reqs[1].headers.count("authorization"), 0u) << "credentials stay with their host";

  // A refused redirect counts as a failed attempt. The second client therefore fetches /away again
  // and is refused in the same way, which puts the separator in the message.
  std::string msg = failure(args("GET", api_url("/away")), *c);
  EXPECT_NE(msg.find("redirect to a url outside the allowed scope (https://evil.example/steal)"), std::string::npos)
      << msg;
  EXPECT_NE(msg.find(kProxySeparator), std::string::npos) << msg;
}

TEST_F(NetdiagApiFetch, DirectFailureGoesOnceThroughTheSystemProxy) {
  kestro::testing::TinyProxy proxy;
  // The second attempt takes its proxy from the environment, so the variable has to be in place
  // before the calls. Declared after the proxy, it is also undone before the proxy stops.
  kestro::testing::ScopedEnv env("HTTPS_PROXY", proxy.url());
  TestServer srv(TestServer::Scheme::Https);
  srv.script("/x", {Reply::ok("via")});

  // Direct path works: the proxy is never asked.
  auto direct_ok = clients(srv.port(), srv.port());
  ApiFetchResult a = api_fetch(args("GET", api_url("/x")), *direct_ok);
  EXPECT_FALSE(a.via_proxy);
  EXPECT_EQ(proxy.requests(), 0);

  // Direct path refused: the same request goes through tinyproxy, writes included.
  auto blocked = clients(closed_, srv.port());
  // Repeating the POST is allowed here because a refused connection means that the server cannot
  // have received it.
  for (const std::string method : {"GET", "POST"}) {
    std::optional<std::string> body;
    if (method == "POST") body = "{}";
    ApiFetchResult b = api_fetch(args(method, api_url("/x"), {}, body), *blocked);
    EXPECT_TRUE(b.via_proxy) << method;
    EXPECT_EQ(b.status, 200) << method;
    EXPECT_EQ(b.body, "via") << method;
  }
  // Kept as a baseline for the last step of the test.
  const int tunnels = proxy.requests();  // curl keeps a tunnel open between requests
  EXPECT_GE(tunnels, 1);
  // One direct GET from the first step plus the GET and the POST through the proxy.
  EXPECT_EQ(srv.count("/x"), 3u);

  // Both paths fail: one message with both chains.
  auto nowhere = clients(closed_, kestro::testing::unused_port());
  std::string msg = failure(args("GET", api_url("/x")), *nowhere);
  const size_t sep = msg.find(kProxySeparator);
  ASSERT_NE(sep, std::string::npos) << msg;
  // Only the direct half is checked for this wording; on the second path it is the proxy that
  // meets the closed port.
  EXPECT_NE(msg.substr(0, sep).find("connection refused"), std::string::npos) << msg;
  EXPECT_GT(proxy.requests(), tunnels) << "the second attempt asked the proxy";
}

TEST_F(NetdiagApiFetch, WithoutAProxySecondAttemptGoesDirectOnTheOtherClient) {
  TestServer srv(TestServer::Scheme::Https);
  srv.script("/x", {Reply::ok("second")});
  auto c = clients(closed_, srv.port());
  // via_proxy reports that the second attempt answered, not that a proxy took part: none is
  // configured here and the flag is still true.
  ApiFetchResult r = api_fetch(args("GET", api_url("/x")), *c);
  EXPECT_TRUE(r.via_proxy);
  EXPECT_EQ(r.body, "second");
}

// A second attempt is made if repeating does no harm or if the request cannot have arrived. GET
// and PUT are idempotent and may be sent again; POST and PATCH stop at the first error, because
// the server may already have acted on them.
TEST_F(NetdiagApiFetch, WritesThatMayHaveReachedTheServerAreNotRepeated) {
  // On the direct path one peer takes the request and never answers (a timeout), another takes
  // it and closes the connection (a broken answer); the second path answers at once.
  http::ScopedFetchPatterns scope({"http://late.test/*", "http://cut.test/*"});
  RawServer late(RawServer::Mode::Hold);
  RawServer cut(RawServer::Mode::Close);
  // Handlers run on the server's threads while the test thread reads the counts, so second_hits is
  // accessed under this mutex. Both are declared before the server and so outlive it.
  std::mutex mu;
  std::map<std::string, int> second_hits;  // "<method> <path>"
  TestServer other(TestServer::Scheme::Http);
  auto count_it = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    ++second_hits[req.method + " " + req.path];
    res.set_content("other", "text/plain");
  };
  for (const char* path : {"/w"}) {
    other.raw().Get(path, count_it);
    other.raw().Put(path, count_it);
    other.raw().Post(path, count_it);
    other.raw().Patch(path, count_it);
  }
  // operator[] inserts a zero for a key not seen yet, so a method that never arrived reads as 0.
  auto second = [&](const std::string& key) {
    std::lock_guard lock(mu);
    return second_hits[key];
  };
  // Adds 1 for each matching request line. The space after /w keeps longer paths from matching.
  auto direct_requests = [](const RawServer& srv, const std::string& method) {
    int n = 0;
    for (const auto& r : srv.requests()) n += r.starts_with(method + " /w ");
    return n;
  };
  // The peer depends on host and attempt: directly, each host reaches its own raw server; on the
  // second attempt both reach the one that answers. The URL is the same either way.
  ApiClients c([&](http::ClientOptions& o, bool direct) {
    if (direct)
      o.connect_to = {"late.test:80:127.0.0.1:" + std::to_string(late.port()),
                      "cut.test:80:127.0.0.1:" + std::to_string(cut.port())};
    else
      o.connect_to = {"late.test:80:127.0.0.1:" + std::to_string(other.port()),
                      "cut.test:80:127.0.0.1:" + std::to_string(other.port())};
  });

  // cause is a fragment of the expected error and stays empty where the call should succeed.
  struct Case {
    std::string method;
    RawServer* direct;
    std::string host;
    bool second_attempt;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"GET", &late, "late.test", true, ""},
      {"PUT", &late, "late.test", true, ""},
      {"POST", &late, "late.test", false, "timed out"},
      {"PATCH", &late, "late.test", false, "timed out"},
      {"GET", &cut, "cut.test", true, ""},
      {"POST", &cut, "cut.test", false, "closed before message completed"},
      {"PATCH", &cut, "cut.test", false, "closed before message completed"},
  };
  for (const auto& cs : cases) {
    const std::string what = cs.method + " " + cs.host;
    // Counts add up over the cases, so each is compared with its value before the call. GET, for
    // example, goes from 0 to 1 with late.test and from 1 to 2 with cut.test.
    const int second_before = second(cs.method + " /w");
    const int direct_before = direct_requests(*cs.direct, cs.method);
    std::optional<std::string> body;
    if (cs.method != "GET") body = "{\"a\":1}";
    // The limit applies to each attempt by itself: GET on late.test uses up the full 1000 ms on
    // the direct path and is still answered on the second.
    auto a = args(cs.method, "http://" + cs.host + "/w", {{"Content-Type", "application/json"}}, body, 1000);
    if (cs.second_attempt) {
      ApiFetchResult r = api_fetch(a, c);
      EXPECT_TRUE(r.via_proxy) << what;
      EXPECT_EQ(r.body, "other") << what;
      EXPECT_EQ(second(cs.method + " /w"), second_before + 1) << what;
    } else {
      std::string msg = failure(a, c);
      EXPECT_EQ(msg.find(kProxySeparator), std::string::npos) << what << ": " << msg;
      EXPECT_TRUE(msg.starts_with("error sending request for url (http://" + cs.host + "/w)")) << what << ": " << msg;
      EXPECT_NE(msg.find(" \u21b3 "), std::string::npos) << what << ": " << msg;
      EXPECT_NE(msg.find(cs.cause), std::string::npos) << what << ": " << msg;
      EXPECT_EQ(second(cs.method + " /w"), second_before) << what;
    }
    // Checked for either outcome: a second attempt must use the other path, not ask the direct
    // peer again.
    EXPECT_EQ(direct_requests(*cs.direct, cs.method), direct_before + 1) << what << " reached the direct peer";
  }
}

TEST_F(NetdiagApiFetch, ClientThatCannotBeBuiltIsReplacedByADefaultOne) {
  TestServer srv(TestServer::Scheme::Https);
  srv.script("/x", {Reply::ok("x")});
  // The pin is not a valid fingerprint, so a client cannot be built from these options. The calls
  // must be answered all the same, and the missing User-Agent shows which client sent them.
  auto c = clients(srv.port(), srv.port(), [](http::ClientOptions& o, bool) {
    o.accept_any_certificate = true;
    o.pinned_sha256 = "not a fingerprint";
  });
  // The second round checks that the replacement also serves later calls.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(api_fetch(args("GET", api_url("/x")), *c).status, 200);
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].headers.count("user-agent"), 0u) << "the default client has no product token";
}

TEST_F(NetdiagApiFetch, CommandAnswersTheResultRecordWithHeaderBytes) {
  TestServer srv(TestServer::Scheme::Https);
  srv.script("/api/x", {Reply::status_only(401)});
  // The command uses the global clients, so these are configured here instead of being passed in.
  // The port is copied into the callback.
  ApiClients::reset_global([port = srv.port()](http::ClientOptions& o, bool) {
    o.extra_ca_file = TestPki::shared().ca_file();
    o.connect_to = {to(kApiHost, port)};
  });
  auto table = kestro::testing::table_with(register_commands);
  struct Case {
    json headers;
    uint64_t bytes;
  };
  // headerBytes adds name, value and 4 bytes per header for the colon, space and line break.
  // Accept gives 6 + 16 + 4 = 26; X-Nome gives 6 + 5 + 4 = 15, since the value is counted in UTF-8
  // bytes, not characters; together they make 41.
  for (const auto& cs : std::vector<Case>{{json::object(), 0},
                                          {{{"Accept", "application/json"}}, 26},
                                          {{{"X-Nome", "Jo\xC3\xA3o"}}, 15},
                                          {{{"Accept", "application/json"}, {"X-Nome", "Jo\xC3\xA3o"}}, 41}}) {
    auto res = kestro::testing::call(table, "api_fetch",
                                     {{"method", "GET"},
                                      {"url", api_url("/api/x")},
                                      {"headers", cs.headers},
                                      {"body", nullptr},
                                      {"timeoutMs", nullptr}});
    ASSERT_TRUE(res.ok) << res.error();
    std::vector<std::string> keys;
    for (auto it = res.value.begin(); it != res.value.end(); ++it) keys.push_back(it.key());
    // This order is not alphabetical, so it holds only while the json type keeps insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "body", "viaProxy", "headerBytes"}));
    EXPECT_EQ(res.value["status"], 401);
    EXPECT_EQ(res.value["viaProxy"], false);
    EXPECT_EQ(res.value["headerBytes"], cs.bytes) << cs.headers;
  }
  // body and timeoutMs are left out here instead of being null, and the error is still the one
  // about the URL.
  auto bad =
      kestro::testing::call(table, "api_fetch", {{"method", "GET"}, {"url", "ftp://x/"}, {"headers", json::object()}});
  EXPECT_EQ(bad.error(), "URL inválida");
  // Global state outlives the test; without this, later users would keep the mapping to a server
  // that has stopped.
  ApiClients::reset_global({});
}

}  // namespace
}  // namespace kestro::netdiag
