#pragma once
// Runs one child program directly (no shell), with standard input from /dev/null and both
// output pipes drained at the same time, so the child can never stall on a full pipe.
// Every external tool the application starts goes through run_child.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::base {

inline constexpr std::size_t kStderrTailBytes = 64 * 1024;

struct ChildOptions {
  // When set, standard output is split at line feeds and each line (without its line feed)
  // is handed over on the calling thread; the output is then not kept in ChildResult::out.
  // A final line without a line feed is handed over too. Returning false stops the
  // hand-over (the rest of the output is still read and dropped).
  std::function<bool(std::string_view line)> on_stdout_line;
  // Most bytes of standard error kept: the last ones win.
  std::size_t stderr_keep = kStderrTailBytes;
};

struct ChildResult {
  bool started = false;  // false: the program could not be started (spawn_error holds errno)
  int spawn_error = 0;
  bool waited = false;  // false: waiting for the child failed (wait_error holds errno)
  int wait_error = 0;
  bool exited = false;  // true: the child ended normally with exit_code
  int exit_code = -1;
  int term_signal = 0;  // the signal that ended it, when it did not exit normally
  std::string out;      // standard output (empty when on_stdout_line is set)
  std::string err;      // the last stderr_keep bytes of standard error
  bool err_truncated = false;

  bool success() const { return started && waited && exited && exit_code == 0; }
};

// Starts program with args (program is argv[0]; a name without "/" is looked up on PATH),
// reads both pipes to their end, then waits for the child. Never throws for child failures.
ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const ChildOptions& options = {});

}  // namespace kestro::base
