#include "optimize/cancellation.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "common/error.h"

namespace kestro::optimize {
namespace {

struct CancelledJobs {
  std::mutex mu;
  std::unordered_set<std::string> ids;
  bool broken = false;  // a thread failed while holding the lock: the set is unusable
};

CancelledJobs& cancelled_jobs() {
  static CancelledJobs set;
  return set;
}

// True when the text holds nothing but Unicode white space (UTF-8).
bool is_blank(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++i;
      continue;
    }
    uint32_t cp = 0;
    size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF) cp = c & 0x1F, n = 2;
    else if (c >= 0xE0 && c <= 0xEF) cp = c & 0x0F, n = 3;
    else return false;
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    const bool space = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
                       cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    if (!space) return false;
    i += n;
  }
  return true;
}

}  // namespace

void cancel_optimize(const std::string& job_id) {
  if (is_blank(job_id)) throw CommandError("Identificador de otimização inválido.");
  auto& set = cancelled_jobs();
  std::lock_guard lock(set.mu);
  if (set.broken) throw CommandError("Falha ao registrar o cancelamento.");
  try {
    set.ids.insert(job_id);
  } catch (...) {
    set.broken = true;
    throw CommandError("Falha ao registrar o cancelamento.");
  }
}

void check_cancelled(const std::optional<std::string>& job_id) {
  if (!job_id) return;
  auto& set = cancelled_jobs();
  bool found = false;
  {
    std::lock_guard lock(set.mu);
    if (set.broken) throw CommandError("Falha ao consultar o cancelamento.");
    found = set.ids.count(*job_id) > 0;
  }
  if (found) throw CommandError("Otimização cancelada");
}

void release_job_id(const std::optional<std::string>& job_id) {
  if (!job_id) return;
  auto& set = cancelled_jobs();
  std::lock_guard lock(set.mu);
  if (set.broken) return;
  set.ids.erase(*job_id);
}

bool is_cancelled_for_tests(const std::string& job_id) {
  auto& set = cancelled_jobs();
  std::lock_guard lock(set.mu);
  return set.ids.count(job_id) > 0;
}

void break_cancelled_set_for_tests(bool broken) {
  auto& set = cancelled_jobs();
  std::lock_guard lock(set.mu);
  set.broken = broken;
}

}  // namespace kestro::optimize
