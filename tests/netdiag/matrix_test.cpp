/*
 * Exercises run_matrix, which probes one URL in four variants of HTTP version and proxy use,
 * repeats each variant and returns one row of tallies per variant. Most tests pass in their own
 * probe function, so outcomes and delays are chosen without a network; the last one runs the
 * net_matrix command against local ports. Probes of one variant run at the same time, so state
 * they share needs a lock or an atomic, while the variants themselves follow one another.
 */
#include "netdiag/matrix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fixtures/test_server.h"
#include "netdiag/tinyproxy.h"
#include "support/bridge_harness.h"

namespace kestro::netdiag {
void register_commands(ipc::CommandTable& table);
namespace {

using kestro::testing::Reply;
using kestro::testing::TestServer;

// The elapsed time is stated, not measured, which makes the expected means exact.
ProbeResult ok_after(uint64_t ms) {
  ProbeResult r;
  r.ok = true;
  r.status = 200;
  r.elapsed_ms = ms;
  r.kind = "ok";
  return r;
}

// Leaves ok, status and the elapsed time at their defaults.
ProbeResult failed(std::string kind, std::vector<std::string> chain) {
  ProbeResult r;
  r.kind = std::move(kind);
  r.error_chain = std::move(chain);
  return r;
}

TEST(NetdiagMatrix, RepetitionsAreClampedAndEveryRowCountsThem) {
  // An absent count means 6; a given one is clamped to the range 1 to 20.
  EXPECT_EQ(matrix_repetitions(std::nullopt), 6u);
  EXPECT_EQ(matrix_repetitions(0), 1u);
  EXPECT_EQ(matrix_repetitions(7), 7u);
  EXPECT_EQ(matrix_repetitions(20), 20u);
  EXPECT_EQ(matrix_repetitions(21), 20u);
  EXPECT_EQ(matrix_repetitions(50), 20u);

  for (auto [given, expected] :
       std::vector<std::pair<std::optional<uint32_t>, uint32_t>>{{std::nullopt, 6}, {0, 1}, {50, 20}, {7, 7}}) {
    std::atomic<int> calls{0};
    json rows = run_matrix("http://127.0.0.1:1/", given, [&](const MatrixTask&) -> ProbeOutcome {
      ++calls;
      return ok_after(1);
    });
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) EXPECT_EQ(row["tentativas"], expected);
    // Four variants each run the clamped count: 50 becomes 20, which makes 80 calls.
    EXPECT_EQ(calls.load(), static_cast<int>(4 * expected));
  }
}

TEST(NetdiagMatrix, RowsFollowTheVariantTableAndProbeWithItsFlags) {
  std::mutex mu;
  std::vector<std::tuple<std::string, uint64_t, bool, bool>> seen;
  // With one repetition, each variant has a single probe, so the order of seen is the order of the
  // variants.
  json rows = run_matrix("https://api.example.test/api/health", 1, [&](const MatrixTask& t) -> ProbeOutcome {
    std::lock_guard lock(mu);
    seen.emplace_back(t.url, t.timeout_ms, t.http1_only, t.sem_proxy);
    return ok_after(5);
  });
  const json expected = json::parse(R"J([
    {"rotulo":"HTTP/2, com proxy do sistema (igual ao app)","http1Only":false,"semProxy":false,"tentativas":1,"falhas":0,"mediaMs":5,"primeiroErro":null},
    {"rotulo":"HTTP/2, sem proxy","http1Only":false,"semProxy":true,"tentativas":1,"falhas":0,"mediaMs":5,"primeiroErro":null},
    {"rotulo":"HTTP/1.1, com proxy do sistema","http1Only":true,"semProxy":false,"tentativas":1,"falhas":0,"mediaMs":5,"primeiroErro":null},
    {"rotulo":"HTTP/1.1, sem proxy (igual à sondagem)","http1Only":true,"semProxy":true,"tentativas":1,"falhas":0,"mediaMs":5,"primeiroErro":null}
  ])J");
  // Comparing the dumped text catches a changed key order, which comparing values might not.
  EXPECT_EQ(rows.dump(), expected.dump());  // key order included
  using T = std::tuple<std::string, uint64_t, bool, bool>;
  const std::string u = "https://api.example.test/api/health";
  EXPECT_EQ(seen,
            (std::vector<T>{
                {u, 10000, false, false}, {u, 10000, false, true}, {u, 10000, true, false}, {u, 10000, true, true}}))
      << "variants run one after the other";
}

TEST(NetdiagMatrix, TalliesFollowTheMeanAndFirstFailureRules) {
  struct Case {
    const char* name;
    std::vector<ProbeOutcome> outcomes;  // by start index
    uint32_t falhas;
    uint64_t media_ms;
    json primeiro;
  };
  // A string outcome normally stands for a client that could not be built. This one is a marker
  // that the probe below turns into an exception.
  auto throwing = ProbeOutcome(std::string("__throw__"));
  // Only successful probes enter the mean: 101 and 102 give 101.5, cut to 101, and 10 and 20 give
  // 15 with the failure between them left out. If none succeeds, the mean is 0. An empty chain
  // still leaves the space after "[http]".
  const std::vector<Case> cases = {
      {"mean is truncated", {ok_after(101), ok_after(102)}, 0, 101, nullptr},
      {"non-2xx answers are failures with an empty chain",
       {ok_after(10), failed("http", {}), ok_after(20)},
       1,
       15,
       "[http] "},
      {"all failed: mean 0, first chain joined with arrows",
       {failed("recusada", {"error sending request", "connection refused"}), failed("timeout", {"late"})},
       2,
       0,
       "[recusada] error sending request \u21b3 connection refused"},
      {"client build errors count with their own text",
       {ok_after(4), ProbeOutcome(std::string("error building the http client \u21b3 bad CA"))},
       1,
       4,
       "error building the http client \u21b3 bad CA"},
      {"a task that ended abnormally", {throwing, failed("dns", {"x"})}, 2, 0, "task panicked: probe blew up"},
  };
  for (const auto& c : cases) {
    // The repetition count is the size of the table entry, so t.index stays within outcomes. Each
    // variant replays the same outcomes, hence the same expected row four times.
    json rows =
        run_matrix("http://h/", static_cast<uint32_t>(c.outcomes.size()), [&](const MatrixTask& t) -> ProbeOutcome {
          const ProbeOutcome& o = c.outcomes[t.index];
          if (auto* s = std::get_if<std::string>(&o); s && *s == "__throw__") throw std::runtime_error("probe blew up");
          return o;
        });
    for (const auto& row : rows) {
      EXPECT_EQ(row["falhas"], c.falhas) << c.name;
      EXPECT_EQ(row["mediaMs"], c.media_ms) << c.name;
      EXPECT_EQ(row["primeiroErro"], c.primeiro) << c.name;
    }
  }
}

TEST(NetdiagMatrix, FirstFailureIsTheEarliestStartedNotTheEarliestEnded) {
  json rows = run_matrix("http://h/", 3, [](const MatrixTask& t) -> ProbeOutcome {
    // Task 0 fails last, task 2 fails first.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 * (3 - t.index)));
    return failed("outro", {"task " + std::to_string(t.index)});
  });
  for (const auto& row : rows) EXPECT_EQ(row["primeiroErro"], "[outro] task 0");
}

TEST(NetdiagMatrix, ProbesOfAVariantRunAtTheSameTime) {
  const auto start = std::chrono::steady_clock::now();
  run_matrix("http://h/", 20, [](const MatrixTask&) -> ProbeOutcome {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ok_after(100);
  });
  // 4 variants x 20 probes of 100 ms: one after the other would take 8 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST(NetdiagMatrix, CommandProbesTheUrlInEveryVariant) {
  // The command uses real clients, and an inherited proxy would divert the variants that follow
  // the system settings.
  kestro::testing::clear_proxy_environment();
  TestServer srv(TestServer::Scheme::Http);
  srv.script("/api/health", {Reply::ok("ok")});
  auto table = kestro::testing::table_with(register_commands);

  auto good = kestro::testing::call(table, "net_matrix", {{"url", srv.url("/api/health")}, {"repeticoes", 2u}});
  ASSERT_TRUE(good.ok) << good.error();
  ASSERT_EQ(good.value.size(), 4u);
  for (const auto& row : good.value) {
    EXPECT_EQ(row["tentativas"], 2);
    EXPECT_EQ(row["falhas"], 0);
    EXPECT_TRUE(row["primeiroErro"].is_null());
  }
  // 4 variants with 2 probes each.
  EXPECT_EQ(srv.count("/api/health"), 8u);

  const std::string closed = "http://127.0.0.1:" + std::to_string(kestro::testing::unused_port()) + "/";
  // A null count gives the default of 6. Failing probes do not fail the command: it still answers
  // with rows, which carry the errors.
  auto bad = kestro::testing::call(table, "net_matrix", {{"url", closed}, {"repeticoes", nullptr}});
  ASSERT_TRUE(bad.ok) << bad.error();
  for (const auto& row : bad.value) {
    EXPECT_EQ(row["tentativas"], 6);
    EXPECT_EQ(row["falhas"], 6);
    EXPECT_EQ(row["mediaMs"], 0);
    EXPECT_TRUE(row["primeiroErro"].get<std::string>().starts_with("[recusada] error sending request for url ("))
        << row["primeiroErro"];
  }

  // An unusable URL, by contrast, fails the whole command and returns no rows.
  auto refused = kestro::testing::call(table, "net_matrix", {{"url", "ftp://h/"}});
  EXPECT_EQ(refused.error(), "URL inválida para o teste");
}

}  // namespace
}  // namespace kestro::netdiag
