/*
 * Runs the network probe against real loopback peers (a scripted HTTP or HTTPS server, a raw
 * listener, a tinyproxy child) and checks the record it returns. The fixture clears the proxy
 * variables and gives the probe the test CA; its tests then go through probe_url by way of a
 * helper, or through the net_probe command in a command table. Request counters on the peers show
 * what was really sent, which the record alone cannot tell. The last test needs no network: it
 * feeds error chains straight to classify_failure.
 */
#include "netdiag/probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixtures/test_server.h"
#include "netdiag/raw_server.h"
#include "netdiag/tinyproxy.h"
#include "support/bridge_harness.h"

namespace kestro::netdiag {
// Declared outside the unnamed namespace on purpose: inside it, this would name a separate
// function with internal linkage and the link would fail.
void register_commands(ipc::CommandTable& table);
namespace {

using kestro::testing::RawServer;
using kestro::testing::Reply;
using kestro::testing::TestPki;
using kestro::testing::TestServer;

// The probe's tuning is state shared by the whole process, so SetUp and TearDown must stay a pair.
class NetdiagProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy set on the machine would otherwise carry the requests away from the loopback
    // servers. The proxy test sets its own variable later, in the test body.
    kestro::testing::clear_proxy_environment();
    // Certificates issued by the test CA verify with this; one signed by itself still fails, which
    // the "tls" case relies on.
    set_probe_tuning([](http::ClientOptions& o) { o.extra_ca_file = TestPki::shared().ca_file(); });
  }
  void TearDown() override { set_probe_tuning({}); }

  // probe_url yields either an error text or a result. A text is recorded as a test failure and an
  // empty result is returned, so the caller's remaining checks still run. By default the system
  // proxy is bypassed.
  static ProbeResult probe(const std::string& url, std::optional<uint64_t> timeout_ms, bool http1_only = false,
                           bool sem_proxy = true) {
    ProbeOutcome out = probe_url(url, timeout_ms, http1_only, sem_proxy);
    if (auto* text = std::get_if<std::string>(&out)) ADD_FAILURE() << "probe error: " << *text;
    return std::holds_alternative<ProbeResult>(out) ? std::get<ProbeResult>(out) : ProbeResult{};
  }
};

TEST_F(NetdiagProbe, FailuresComeBackAsResultsWithTheirKind) {
  RawServer silent(RawServer::Mode::Silent);
  // Not signed by the test CA, so the handshake fails before a request can be sent.
  TestServer self_signed(TestServer::Scheme::Https, TestPki::shared().self_signed({"localhost"}));
  self_signed.script("/api/health", {Reply::ok("ok")});
  TestServer fine(TestServer::Scheme::Http);
  fine.script("/api/health", {Reply::ok("ok")});
  // A DNS label holds at most 63 bytes, so 64 is the first length that is too long.
  const std::string long_label(64, 'a');  // the resolver refuses it without asking any server

  struct Case {
    const char* name;
    std::string url;
    std::optional<uint64_t> timeout_ms;
    std::string kind;
  };
  // The 5000 ms limits are wide enough for the failure itself to decide the kind; only the silent
  // listener and the zero limit are meant to run out of time.
  const std::vector<Case> cases = {
      {"closed port", "http://127.0.0.1:" + std::to_string(kestro::testing::unused_port()) + "/api/health", 5000,
       "recusada"},
      {"silent listener", silent.url("/api/health"), 300, "timeout"},
      {"self-signed certificate", self_signed.url("/api/health", "localhost"), 5000, "tls"},
      {"name that does not resolve", "http://" + long_label + ".invalid/api/health", 5000, "dns"},
      {"zero time limit", fine.url("/api/health"), 0, "timeout"},
      {"URL with no host", "http://", 5000, "outro"},
  };
  for (const auto& c : cases) {
    ProbeResult r = probe(c.url, c.timeout_ms);
    EXPECT_EQ(r.kind, c.kind) << c.name << ": " << ::testing::PrintToString(r.error_chain);
    // The URL comes back exactly as given, even when nothing could be reached.
    EXPECT_EQ(r.url, c.url) << c.name;
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_FALSE(r.status.has_value()) << c.name;
    // ASSERT ends the whole test here, because front() on an empty chain is undefined.
    ASSERT_FALSE(r.error_chain.empty()) << c.name;
    EXPECT_NE(r.error_chain.front().find(c.url.substr(0, c.url.find("/api"))), std::string::npos)
        << c.name << ": the first link names the URL";
  }
  EXPECT_EQ(fine.count("/api/health"), 0u) << "a zero limit sends nothing";
  EXPECT_EQ(self_signed.count("/api/health"), 0u);
}

TEST_F(NetdiagProbe, SilentPeerTimesOutAtTheLimit) {
  RawServer silent(RawServer::Mode::Silent);
  ProbeResult r = probe(silent.url("/"), 400);
  EXPECT_EQ(r.kind, "timeout");
  // The lower bound shows that the probe waited for its limit instead of failing early; the upper
  // one leaves room for a loaded machine.
  EXPECT_GE(r.elapsed_ms, 400u);
  EXPECT_LT(r.elapsed_ms, 3000u);
}

TEST_F(NetdiagProbe, AnyAnswerIsAResultAndOnlyTwoHundredsAreOk) {
  TestServer srv(TestServer::Scheme::Https);
  srv.script("/ok", {Reply::ok("fine")});
  srv.script("/down", {Reply::status_only(503)});
  srv.script("/missing", {Reply::status_only(404)});
  srv.script("/created", {Reply::status_only(204)});
  struct Case {
    std::string path;
    bool ok;
    uint16_t status;
    std::string kind;
  };
  for (const auto& c : std::vector<Case>{{"/ok", true, 200, "ok"},
                                         {"/created", true, 204, "ok"},
                                         {"/down", false, 503, "http"},
                                         {"/missing", false, 404, "http"}}) {
    // With no limit given, the probe falls back on its own.
    ProbeResult r = probe(srv.url(c.path, "localhost"), std::nullopt);
    EXPECT_EQ(r.ok, c.ok) << c.path;
    // An empty optional compares unequal to a number, so a missing status fails the check without
    // being dereferenced.
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.kind, c.kind) << c.path;
    // A 503 or 404 is still an answer: only the kind and ok tell it from success, and no error is
    // listed.
    EXPECT_TRUE(r.error_chain.empty()) << c.path;
    // Exactly one request, so an error status is not retried.
    EXPECT_EQ(srv.count(c.path), 1u) << c.path;
  }
}

TEST_F(NetdiagProbe, StopsAtTheAnswerHeadWithoutReadingTheBody) {
  TestServer srv(TestServer::Scheme::Http);
  srv.get("/slow-body", [](const httplib::Request&, httplib::Response& res) {
    // Chunked, so the head goes out without the body's length being known, and the probe can
    // answer while the body is still trickling.
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      // A trickle that would take 3 s to finish; stops once the peer has gone.
      for (int i = 0; i < 60; ++i) {
        // A failed write means the peer closed; returning false ends the response early.
        if (!sink.write("a", 1)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      sink.done();
      return true;
    });
  });
  const auto start = std::chrono::steady_clock::now();
  ProbeResult r = probe(srv.url("/slow-body"), std::nullopt);
  // Timed from outside as well: a probe that noted its time at the head but then drained the body
  // would pass the elapsed_ms check and fail this one.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.ok);
  EXPECT_LT(r.elapsed_ms, 1500u);
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST_F(NetdiagProbe, FollowsTenRedirectsAndFailsOnTheEleventh) {
  TestServer srv(TestServer::Scheme::Http);
  // Builds the chain /r0 → /r1 → … → /r11. Starting at /r1 takes ten redirects to reach the end,
  // starting at /r0 takes eleven.
  for (int i = 0; i < 11; ++i)
    srv.script("/r" + std::to_string(i), {Reply::redirect(302, "/r" + std::to_string(i + 1))});
  srv.script("/r11", {Reply::ok("end")});

  ProbeResult ten = probe(srv.url("/r1"), std::nullopt);
  EXPECT_TRUE(ten.ok);
  EXPECT_EQ(ten.status, 200);

  ProbeResult eleven = probe(srv.url("/r0"), std::nullopt);
  EXPECT_FALSE(eleven.ok);
  // The 302 answers received on the way do not count as a status.
  EXPECT_FALSE(eleven.status.has_value());
  EXPECT_EQ(eleven.kind, "outro");
  ASSERT_FALSE(eleven.error_chain.empty());
  EXPECT_EQ(eleven.error_chain.back(), "too many redirects");
  // The single request is the one from the first probe.
  EXPECT_EQ(srv.count("/r11"), 1u) << "the eleventh target is never requested";
}

TEST_F(NetdiagProbe, SystemProxyIsUsedUnlessSemProxy) {
  kestro::testing::TinyProxy proxy;
  // Declared after the proxy and so destroyed before it: the variable is restored while the proxy
  // still runs.
  kestro::testing::ScopedEnv env("HTTPS_PROXY", proxy.url());
  TestServer srv(TestServer::Scheme::Https);
  srv.script("/api/health", {Reply::ok("ok")});
  const std::string url = srv.url("/api/health", "localhost");

  EXPECT_TRUE(probe(url, 5000, false, /*sem_proxy=*/true).ok);
  // The variable is set, yet the direct probe leaves no trace in the proxy.
  EXPECT_EQ(proxy.requests(), 0);

  EXPECT_TRUE(probe(url, 5000, true, /*sem_proxy=*/false).ok);
  EXPECT_EQ(proxy.requests(), 1);

  // The proxy cannot reach the target: it refuses the tunnel.
  const std::string closed = "https://localhost:" + std::to_string(kestro::testing::unused_port()) + "/";
  ProbeResult refused = probe(closed, 5000, false, /*sem_proxy=*/false);
  // Not "recusada": the probe did reach the proxy, and it was the tunnel beyond it that failed.
  EXPECT_EQ(refused.kind, "conexao") << ::testing::PrintToString(refused.error_chain);
  EXPECT_FALSE(refused.status.has_value());
  // The CONNECT is counted even though the proxy refused it.
  EXPECT_EQ(proxy.requests(), 2);

  // The command with only `url`: the system proxy, as the page's health check uses it.
  auto table = kestro::testing::table_with(register_commands);
  auto res = kestro::testing::call(table, "net_probe", {{"url", url}});
  ASSERT_TRUE(res.ok) << res.error();
  EXPECT_EQ(res.value["kind"], "ok");
  EXPECT_EQ(proxy.requests(), 3);
  // Direct, proxied and command probes make three; the refused one aimed at another port.
  EXPECT_EQ(srv.count("/api/health"), 3u);
}

TEST_F(NetdiagProbe, CommandAnswersTheResultRecordOrRefusesTheUrl) {
  TestServer srv(TestServer::Scheme::Http);
  srv.script("/down", {Reply::status_only(503)});
  auto table = kestro::testing::table_with(register_commands);

  // Null is accepted for an optional argument, just like leaving it out.
  auto res = kestro::testing::call(
      table, "net_probe",
      {{"url", srv.url("/down")}, {"timeoutMs", nullptr}, {"http1Only", true}, {"semProxy", nullptr}});
  ASSERT_TRUE(res.ok) << res.error();
  std::vector<std::string> keys;
  for (auto it = res.value.begin(); it != res.value.end(); ++it) keys.push_back(it.key());
  // Compared as a list, so the order of the keys is fixed along with their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"url", "ok", "status", "elapsedMs", "errorChain", "kind"}));
  EXPECT_EQ(res.value["status"], 503);
  EXPECT_EQ(res.value["errorChain"], json::array());
  EXPECT_EQ(res.value["kind"], "http");

  for (const char* bad : {"ftp://example.test/", "HTTPS://example.test/", "localhost/x", ""}) {
    auto r = kestro::testing::call(table, "net_probe", {{"url", bad}});
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_EQ(r.error(), "URL inválida para sondagem") << bad;
  }
}

// Fixes the order of the rules. The timeout flag beats a DNS text, the "tls" text beats a refusal,
// and the connect flag decides only when no text matches: "conexao" if set, "outro" if not.
TEST(NetdiagClassify, FirstMatchingRuleWinsOverTheJoinedLowerCasedChain) {
  struct Case {
    std::vector<std::string> chain;
    bool timeout;
    bool connect;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {{"error sending request", "dns error: failed to lookup address"}, true, true, "timeout"},
      {{"error sending request", "Operation Timed Out"}, false, false, "timeout"},
      {{"x", "dns error: whatever"}, false, true, "dns"},
      {{"x", "Failed To Lookup address information"}, false, true, "dns"},
      {{"x", "invalid peer certificate: UnknownIssuer"}, false, true, "tls"},
      {{"x", "TLS handshake failed"}, false, true, "tls"},
      // the URL counts: a host with "tls" in it turns a refusal into "tls"
      {{"error sending request for url (https://tls.example.test/)", "connection refused"}, false, true, "tls"},
      {{"x", "error trying to connect: Connection refused"}, false, true, "recusada"},
      {{"x", "Network is unreachable (os error 101)"}, false, true, "sem-rota"},
      {{"x", "No route to host"}, false, true, "sem-rota"},
      {{"x", "Connection reset by peer"}, false, false, "conexao-cortada"},
      {{"x", "connection closed before message completed"}, false, false, "conexao-cortada"},
      {{"x", "error connecting through the proxy"}, false, true, "conexao"},
      {{"error following redirect", "too many redirects"}, false, false, "outro"},
      // rules test the joined text, not each link alone
      {{"connection", "refused"}, false, false, "outro"},
  };
  // In the last case "connection" and "refused" sit in separate links, and the joined text does
  // not match as the phrase "connection refused".
  for (const auto& c : cases)
    EXPECT_EQ(classify_failure(c.chain, c.timeout, c.connect), c.kind) << ::testing::PrintToString(c.chain);
}

}  // namespace
}  // namespace kestro::netdiag
