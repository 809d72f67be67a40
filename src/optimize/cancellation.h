#pragma once
// Cancellation of optimisation jobs: one process-wide set of cancelled job ids, compared
// exactly (case and blanks count), behind one lock.
#include <optional>
#include <string>

namespace kestro::optimize {

// Records the id (untrimmed) as cancelled. Throws CommandError for a blank id or an unusable set.
void cancel_optimize(const std::string& job_id);

// Throws CommandError("Otimização cancelada") when the job's id is in the set.
void check_cancelled(const std::optional<std::string>& job_id);

// Takes the job's id out of the set once the job has ended. Never fails.
void release_job_id(const std::optional<std::string>& job_id);

// Test support: whether the set holds the id, and breaking the set as a thread failing while
// it holds the lock would.
bool is_cancelled_for_tests(const std::string& job_id);
void break_cancelled_set_for_tests(bool broken);

}  // namespace kestro::optimize
