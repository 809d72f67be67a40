/*
 * Calls the core commands by name with JSON arguments, through one command table shared by the
 * tests, and compares the answers and error texts exactly. Effects outside the answer are checked
 * where they occur: log output by redirecting the process's standard output, window fixes by a
 * counter on a fake window.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/modules.h"
#include "support/bridge_harness.h"

using kestro::json;
using kestro::testing::call;

namespace {

const kestro::ipc::CommandTable& core_table() {
  // Built on first use and kept for the whole run, so later tests see the same table.
  static const auto t = kestro::testing::table_with(kestro::core::register_commands);
  return t;
}

// Runs fn with standard output sent to a file and returns what was written.
template <class F>
std::string capture_stdout(F fn) {
  kestro::testing::TempDir dir;
  const std::string file = dir / "out.txt";
  // Text still buffered from before would otherwise be written into the file and counted as fn's
  // output.
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  fn();
  // Must come before descriptor 1 is restored: what fn left in the buffer would go to the real
  // output and be missing from the result.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(CoreLogLine, WritesScopeAndMessageExactlyAsReceived) {
  struct Case {
    std::string escopo, mensagem, out;
  };
  // An empty scope keeps its brackets, a second line gets no prefix, and "%s %d" comes out
  // literally, so the message can't be used as a format string.
  const Case cases[] = {
      {"upload", "enviado", "[upload] enviado\n"},
      {"", "sem escopo", "[] sem escopo\n"},
      {"api", "linha 1\nlinha 2", "[api] linha 1\nlinha 2\n"},
      {"ç", "ação %s %d", "[ç] ação %s %d\n"},
  };
  for (const auto& c : cases) {
    kestro::testing::CallResult r;
    const std::string out = capture_stdout([&] {
      r = call(core_table(), "log_line", {{"escopo", c.escopo}, {"mensagem", c.mensagem}});
    });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, nullptr);
    EXPECT_EQ(out, c.out);
  }
}

TEST(CoreSystemInfo, ReportsMemoryAndProcessorsInOrder) {
  auto r = call(core_table(), "system_info", json::object());
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.value.size(), 2u);
  // Object order matters here: with keys sorted by name, "cpuCount" would come first.
  EXPECT_EQ(r.value.begin().key(), "totalMemBytes");
  EXPECT_GT(r.value["totalMemBytes"].get<uint64_t>(), 0u);
  EXPECT_EQ(r.value["cpuCount"].get<uint32_t>(), static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST(CoreFileSize, EmptyFileIsZeroAndMissingPathIsRefused) {
  kestro::testing::TempDir dir;
  std::ofstream(dir / "empty.mp4").close();
  { std::ofstream(dir / "five.mp4") << "12345"; }
  EXPECT_EQ(call(core_table(), "ltv_file_size", {{"path", dir / "empty.mp4"}}).value, 0);
  EXPECT_EQ(call(core_table(), "ltv_file_size", {{"path", dir / "five.mp4"}}).value, 5);
  auto r = call(core_table(), "ltv_file_size", {{"path", dir / "nada.mp4"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error(), "Falha ao ler " + (dir / "nada.mp4") + ": No such file or directory (os error 2)");
  // Only a regular file has a size to send.
  ASSERT_EQ(::mkfifo((dir / "fila.mp4").c_str(), 0600), 0);
  // Nothing writes to the FIFO, so a plain blocking open for reading would hang here.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {dir / "fila.mp4", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir.path(), "Is a directory (os error 21)"},
  };
  for (const auto& [path, why] : refused)
    EXPECT_EQ(call(core_table(), "ltv_file_size", {{"path", path}}).error(), "Falha ao ler " + path + ": " + why);
}

TEST(CoreWindowFixes, AppliesToTheCallingWindowOrRefusesAForeignView) {
  auto win = std::make_shared<kestro::testing::FakeWindow>("child-ltv");
  EXPECT_EQ(call(core_table(), "install_window_fixes", json::object(), win).value, nullptr);
  // Repeating the call is accepted and reaches the window again, hence the count of 2 below.
  EXPECT_EQ(call(core_table(), "install_window_fixes", json::object(), win).value, nullptr);
  EXPECT_EQ(win->fixes_installed, 2);
  win->own_webview = false;
  auto r = call(core_table(), "install_window_fixes", json::object(), win);
  EXPECT_EQ(r.error(), "current webview is not a WebviewWindow");
}

}  // namespace
