/*
 * Repeats a network probe n times for each of four client setups and condenses the outcomes into
 * one JSON row per setup. run_matrix takes the setups one after another: it starts all n probes on
 * the blocking pool, waits for their futures in start order, feeds a fresh MatrixTally and adds
 * its row. net_matrix is the same run with probe_url plugged in. A probe that fails or throws is
 * counted in its row and does not stop the run.
 */
#include "netdiag/matrix.h"

#include <future>
#include <memory>

#include "base/error.h"
#include "runtime/runtime.h"

namespace kestro::netdiag {

const std::vector<MatrixVariant>& matrix_variants() {
  static const std::vector<MatrixVariant> v = {
      {"HTTP/2, com proxy do sistema (igual ao app)", false, false},
      {"HTTP/2, sem proxy", false, true},
      {"HTTP/1.1, com proxy do sistema", true, false},
      {"HTTP/1.1, sem proxy (igual à sondagem)", true, true},
  };
  return v;
}

uint32_t matrix_repetitions(std::optional<uint32_t> repeticoes) {
  uint32_t n = repeticoes.value_or(6);
  if (n == 0) return 1;
  if (n > 20) return 20;
  return n;
}

// Keeps only the first text. Outcomes arrive in start order, so this is the failure of the
// earliest-started probe, not of the earliest to fail.
void MatrixTally::fail(const std::string& text) {
  ++falhas_;
  if (!primeiro_erro_) primeiro_erro_ = text;
}

void MatrixTally::add(const ProbeOutcome& outcome) {
  if (const auto* text = std::get_if<std::string>(&outcome)) {
    fail(*text);
    return;
  }
  const auto& r = std::get<ProbeResult>(outcome);
  if (r.ok) {
    ++sucessos_;
    soma_ms_ += r.elapsed_ms;
    return;
  }
  // An HTTP answer outside 2xx lands here too: probe_url leaves its chain empty, so a 404 gives
  // just "[http] ".
  std::string text = "[" + r.kind + "] ";
  for (size_t i = 0; i < r.error_chain.size(); ++i) {
    if (i) text += " \u21b3 ";
    text += r.error_chain[i];
  }
  fail(text);
}

void MatrixTally::add_abnormal(const std::string& description) {
  fail(description);
}

json MatrixTally::row(const MatrixVariant& variant, uint32_t tentativas) const {
  json j;
  j["rotulo"] = variant.rotulo;
  j["http1Only"] = variant.http1_only;
  j["semProxy"] = variant.sem_proxy;
  j["tentativas"] = tentativas;
  j["falhas"] = falhas_;
  // Integer mean over the successes alone: 100 and 151 ms give 125. Without a success it is 0,
  // which also avoids dividing by zero.
  j["mediaMs"] = sucessos_ ? soma_ms_ / sucessos_ : uint64_t{0};
  j["primeiroErro"] = primeiro_erro_ ? json(*primeiro_erro_) : json(nullptr);
  return j;
}

json run_matrix(const std::string& url, std::optional<uint32_t> repeticoes, const MatrixProbe& probe) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) throw CommandError("URL inválida para o teste");
  const uint32_t n = matrix_repetitions(repeticoes);
  json rows = json::array();
  for (const auto& variant : matrix_variants()) {
    std::vector<std::future<ProbeOutcome>> tasks;
    tasks.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      // std::promise is move-only; holding it through a shared_ptr keeps the lambda copyable.
      auto prom = std::make_shared<std::promise<ProbeOutcome>>();
      tasks.push_back(prom->get_future());
      MatrixTask task{url, kMatrixProbeTimeoutMs, variant.http1_only, variant.sem_proxy, i};
      runtime::Runtime::get().spawn_blocking([prom, probe, task = std::move(task)] {
        try {
          prom->set_value(probe(task));
        } catch (...) {
          // get() rethrows this in the loop below, where it becomes a failure in the tally.
          prom->set_exception(std::current_exception());
        }
      });
    }
    MatrixTally tally;
    for (auto& task : tasks) {
      try {
        tally.add(task.get());
      } catch (const std::exception& e) {
        tally.add_abnormal(std::string("task panicked: ") + e.what());
      } catch (...) {
        tally.add_abnormal("task panicked");
      }
    }
    rows.push_back(tally.row(variant, n));
  }
  return rows;
}

json net_matrix(const std::string& url, std::optional<uint32_t> repeticoes) {
  return run_matrix(url, repeticoes,
                    [](const MatrixTask& t) { return probe_url(t.url, t.timeout_ms, t.http1_only, t.sem_proxy); });
}

}  // namespace kestro::netdiag
