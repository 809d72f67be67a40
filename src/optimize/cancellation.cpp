/*
 * Cancels jobs cooperatively: cancel_optimize stores an id, check_cancelled throws once it finds
 * that id, and release_job_id erases it. They share one locked set, where an id stays until
 * released, so a reused id would still count as cancelled.
 */
#include "optimize/cancellation.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "base/error.h"
#include "base/utf8.h"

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

}  // namespace

void cancel_optimize(const std::string& job_id) {
  if (base::trim_unicode_space(job_id).empty()) throw CommandError("Identificador de otimização inválido.");
  auto& set = cancelled_jobs();
  std::lock_guard lock(set.mu);
  if (set.broken) throw CommandError("Falha ao registrar o cancelamento.");
  try {
    set.ids.insert(job_id);
  } catch (...) {
    // A failed insert, such as on exhausted memory, marks the set broken for later calls too:
    // cancels and checks then throw instead of missing a cancellation.
    set.broken = true;
    throw CommandError("Falha ao registrar o cancelamento.");
  }
}

void check_cancelled(const std::optional<std::string>& job_id) {
  // A job without an id cannot be cancelled.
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
  // Returns quietly where the other calls throw, so ending a job cannot fail here.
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
