#pragma once
// Probe matrix: the probe repeated in parallel over four combinations of HTTP version and
// proxy use, with per-combination tallies.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "netdiag/probe.h"

namespace kestro::netdiag {

struct MatrixVariant {
  const char* rotulo;
  bool http1_only;
  bool sem_proxy;
};

// The four variants, in answer order.
const std::vector<MatrixVariant>& matrix_variants();

// Probes per variant: absent 6, 0 -> 1, above 20 -> 20.
uint32_t matrix_repetitions(std::optional<uint32_t> repeticoes);

inline constexpr uint64_t kMatrixProbeTimeoutMs = 10000;

// Tallies of one variant, fed in start order.
class MatrixTally {
 public:
  void add(const ProbeOutcome& outcome);
  // A task that ended abnormally, with the runtime's description of that end.
  void add_abnormal(const std::string& description);
  // The MatrixRow of the variant: rotulo, http1Only, semProxy, tentativas, falhas, mediaMs,
  // primeiroErro.
  json row(const MatrixVariant& variant, uint32_t tentativas) const;

 private:
  void fail(const std::string& text);
  uint32_t falhas_ = 0;
  uint32_t sucessos_ = 0;
  uint64_t soma_ms_ = 0;
  std::optional<std::string> primeiro_erro_;
};

// What one task of the matrix probes; index is its place in the variant's start order.
struct MatrixTask {
  std::string url;
  uint64_t timeout_ms;
  bool http1_only;
  bool sem_proxy;
  uint32_t index;
};
using MatrixProbe = std::function<ProbeOutcome(const MatrixTask&)>;

// Runs the matrix: for each variant, n probes at once on the runtime's blocking pool, folded
// in start order; the next variant starts once every probe of this one has ended.
// Throws CommandError("URL inválida para o teste") for a URL without "https://" or "http://".
json run_matrix(const std::string& url, std::optional<uint32_t> repeticoes, const MatrixProbe& probe);
json net_matrix(const std::string& url, std::optional<uint32_t> repeticoes);

}  // namespace kestro::netdiag
