/*
 * Tests run_child by starting real system programs and examining the result it returns. Output is
 * either collected whole or passed line by line to a callback, while of stderr only the tail is
 * kept. The cases cover full pipes, literal arguments, empty standard input and the different ways
 * in which a child can end or fail to start.
 */
#include "base/child_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "support/bridge_harness.h"
#include "mediatools/tool_stubs.h"

namespace kestro {
namespace {

using base::ChildOptions;
using base::run_child;

TEST(ChildProcess, DrainsBothLargeOutputsAndKeepsOnlyTheStderrTail) {
  // 2 MiB on each stream, interleaved: a runner that reads one pipe after the other
  // would block forever on the full second pipe.
  const auto r = run_child("/bin/sh", {"-c",
                                       "head -c 2097152 /dev/zero | tr '\\0' o & "
                                       "head -c 2097152 /dev/zero | tr '\\0' e >&2; wait; echo LAST-ERR >&2"});
  ASSERT_TRUE(r.success());
  EXPECT_EQ(r.out, std::string(2097152, 'o'));
  // Standard output comes back complete, but of the 2 MiB on stderr only the last kStderrTailBytes
  // remain, and the flag records the loss.
  EXPECT_EQ(r.err.size(), base::kStderrTailBytes);
  EXPECT_TRUE(r.err_truncated);
  EXPECT_EQ(r.err.substr(r.err.size() - 9), "LAST-ERR\n");
}

TEST(ChildProcess, ArgumentsReachTheProgramLiterallyWithoutAShell) {
  const std::vector<std::string> args = {"$(echo injected)", "a b", "; rm -rf /", "-", "", "*"};
  // printf repeats its format until the arguments run out, so each argument gives one line and the
  // empty one shows as an empty line.
  std::vector<std::string> full = {"%s\\n"};
  full.insert(full.end(), args.begin(), args.end());
  const auto r = run_child("/usr/bin/printf", full);
  ASSERT_TRUE(r.success());
  EXPECT_EQ(r.out, "$(echo injected)\na b\n; rm -rf /\n-\n\n*\n");
}

TEST(ChildProcess, StandardInputIsTheNullDevice) {
  // cat would wait forever on an inherited terminal or pipe.
  const auto r = run_child("/bin/cat", {});
  ASSERT_TRUE(r.success());
  EXPECT_EQ(r.out, "");
}

TEST(ChildProcess, ReportsExitCodesSignalsAndStartFailures) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    bool started, exited;
    int code, signal;
  };
  // exit_code is -1 unless the child exited by itself; a killed child reports its signal instead.
  // A missing program is a start failure, whether given by path or by bare name.
  const std::vector<Case> cases = {
      {"/bin/sh", {"-c", "exit 0"}, true, true, 0, 0},
      {"/bin/sh", {"-c", "echo oops >&2; exit 3"}, true, true, 3, 0},
      {"/bin/sh", {"-c", "kill -9 $$"}, true, false, -1, SIGKILL},
      {"/nonexistent/tool", {}, false, false, -1, 0},
      {"no-such-program-on-path-xyz", {}, false, false, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args.back()));
    const auto r = run_child(c.program, c.args);
    EXPECT_EQ(r.started, c.started);
    EXPECT_EQ(r.exited, c.exited);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.term_signal, c.signal);
    EXPECT_EQ(r.success(), c.code == 0 && c.exited);
    if (!c.started) {
      EXPECT_EQ(r.spawn_error, ENOENT);
    }
  }
  const auto err = run_child("/bin/sh", {"-c", "echo oops >&2; exit 3"});
  EXPECT_EQ(err.err, "oops\n");
  EXPECT_FALSE(err.err_truncated);
}

TEST(ChildProcess, ANonExecutableFileDoesNotStart) {
  testing::TempDir dir;
  testing::write_file(dir / "plain", "#!/bin/sh\necho hi\n");
  const auto r = run_child(dir / "plain", {});
  EXPECT_FALSE(r.started);
  // The file exists, so the error is EACCES and not ENOENT, despite its #! line.
  EXPECT_EQ(r.spawn_error, EACCES);
}

TEST(ChildProcess, LineCallbackSeesEveryLineAndStoppingStillDrains) {
  std::vector<std::string> lines;
  ChildOptions opt;
  opt.on_stdout_line = [&](std::string_view l) {
    lines.emplace_back(l);
    return true;
  };
  auto r = run_child("/usr/bin/printf", {"a=1\\n\\nb=2\\r\\nlast"}, opt);
  ASSERT_TRUE(r.success());
  // Only the newline is removed: empty lines and "\r" are kept, and a last line without a newline
  // is still delivered. With a callback set, r.out stays empty.
  EXPECT_EQ(lines, (std::vector<std::string>{"a=1", "", "b=2\r", "last"}));
  EXPECT_EQ(r.out, "");

  // The callback gives up after two lines; the child still writes 1 MiB more and must
  // not block on the pipe.
  lines.clear();
  opt.on_stdout_line = [&](std::string_view l) {
    lines.emplace_back(l);
    // Returns true after "one" (size 1) and false after "two" (size 2), so "three" is never
    // delivered.
    return lines.size() < 2;
  };
  r = run_child("/bin/sh", {"-c", "echo one; echo two; echo three; head -c 1048576 /dev/zero; echo done >&2"}, opt);
  ASSERT_TRUE(r.success());
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  // The child writes "done" only after its 1 MiB went through, which proves that the pipe was
  // still being read.
  EXPECT_EQ(r.err, "done\n");
}

}  // namespace
}  // namespace kestro
