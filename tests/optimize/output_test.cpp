// What the output receives and how it is replaced: no half-written file, no leftovers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "base/error.h"
#include "optimize/cancellation.h"
#include "optimize/output.h"
#include "support/bridge_harness.h"
#include "test_images.h"

namespace kestro::optimize {
namespace {

using kestro::testing::TempDir;
using testing::ByteVec;
using testing::exists;
using testing::leftovers;
using testing::read_file;
using testing::write_file;

// Returns the message of the CommandError thrown by f, or an empty string when f returns normally.
// The prefix checks below therefore also fail when no error was thrown. An exception of another
// type passes through and fails the test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

timespec mtime_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

// The number 42 passed to replace_names becomes part of both names. Each name starts with a dot
// and stays in the target's own folder, and a bare file name counts as lying in ".". A name whose
// bytes are not valid UTF-8 (\xff\xfe) is expected as "imagem", while the valid UTF-8 bytes
// \xc3\xa9 are kept.
TEST(OptimizeOutput, TemporaryNamesLieBesideTheTarget) {
  struct Case {
    std::string target;
    std::string folder, temporary, backup;
  };
  const std::vector<Case> cases = {
      {"/fotos/IMG_0001.jpg", "/fotos", "/fotos/.IMG_0001.jpg.42.part", "/fotos/.IMG_0001.jpg.42.backup"},
      {"foto.jpg", ".", "./.foto.jpg.42.part", "./.foto.jpg.42.backup"},
      {"/raiz.jpg", "/", "/.raiz.jpg.42.part", "/.raiz.jpg.42.backup"},
      {"a/b/c.jpg", "a/b", "a/b/.c.jpg.42.part", "a/b/.c.jpg.42.backup"},
      {"out/\xff\xfe.jpg", "out", "out/.imagem.jpg.42.part", "out/.imagem.jpg.42.backup"},
      {"out/caf\xc3\xa9.jpg", "out", "out/.caf\xc3\xa9.jpg.42.part", "out/.caf\xc3\xa9.jpg.42.backup"},
  };
  for (const auto& c : cases) {
    const ReplaceNames n = replace_names(c.target, 42);
    EXPECT_EQ(n.folder, c.folder) << c.target;
    EXPECT_EQ(n.temporary, c.temporary) << c.target;
    EXPECT_EQ(n.backup, c.backup) << c.target;
  }
}

TEST(OptimizeOutput, WriteReplacingCreatesFoldersAndReplacesWithoutLeftovers) {
  TempDir dir;
  const ByteVec one = {1, 2, 3}, two(5000, 7);

  // None of the three folders novo, sub and pasta exists yet, so write_replacing has to create the
  // whole chain.
  const std::string deep = dir / "novo/sub/pasta/foto.jpg";
  write_replacing(deep, one);
  EXPECT_EQ(read_file(deep), one);

  // The old content is 5000 bytes and the new one 3, so comparing the whole file also shows that
  // no tail of the old content remains.
  write_file(dir / "existente.jpg", two);
  write_replacing(dir / "existente.jpg", one);
  EXPECT_EQ(read_file(dir / "existente.jpg"), one);

  // A bare name is written in the current folder.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  write_replacing("solto.jpg", two);
  // The current folder belongs to the whole process, so it is put back right after the write,
  // before later checks or tests use relative paths.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(read_file(dir / "solto.jpg"), two);

  // The scan is recursive, so this one check covers the new folders as well as the replaced file
  // and the bare name.
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST(OptimizeOutput, FailedWritesLeaveTheTargetAndNoLeftovers) {
  TempDir dir;
  const ByteVec old_bytes = {9, 9, 9}, new_bytes(4096, 1);
  // A regular file stands where the first case needs a folder, so the folder for arquivo/foto.jpg
  // cannot be created.
  write_file(dir / "arquivo", {0});

  struct Case {
    const char* name;
    std::string target;
    std::string prefix;
  };
  // The inner folder keeps pasta_alvo non-empty, so a finished file cannot be renamed over it and
  // the failure comes at the last step, not while writing.
  std::filesystem::create_directories(dir / "pasta_alvo/dentro");
  const std::vector<Case> cases = {
      {"folder part is a file", dir / "arquivo/foto.jpg", "Não foi possível preparar a pasta de saída: "},
      {"target is a non-empty folder", dir / "pasta_alvo", "Não foi possível concluir a gravação: "},
  };
  for (const auto& c : cases) {
    const std::string err = error_of([&] { write_replacing(c.target, new_bytes); });
    // Searching backwards from position 0 can only match at the start, so this tests that the
    // message begins with the prefix.
    EXPECT_EQ(err.rfind(c.prefix, 0), 0u) << c.name << ": " << err;
    EXPECT_NE(err.find("(os error "), std::string::npos) << c.name << ": " << err;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "pasta_alvo/dentro"));

  // A write that the file system refuses half-way (file size limit) keeps the old target.
  write_file(dir / "alvo.jpg", old_bytes);
  struct sigaction ignore {
  }, previous{};
  // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit fails
  // with an error code instead, which can then be reported as a CommandError.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again without special rights. The
  // 4096 new bytes exceed the 1000 allowed, while the 3 old bytes were written before the limit
  // applied.
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string err = error_of([&] { write_replacing(dir / "alvo.jpg", new_bytes); });
  // Limit and signal handling apply to the whole process, so both are restored before the checks,
  // whose own output could otherwise hit the limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(err.rfind("Não foi possível gravar a saída: ", 0), 0u) << err;
  EXPECT_EQ(read_file(dir / "alvo.jpg"), old_bytes);

  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// The encoded bytes are stored only when they are strictly shorter than the input: 600 against
// 1000 gives 600. At 1000 or 1500 the input wins and the answer is 1000, as a copy in another file
// or by leaving the file alone when input and output are the same.
TEST(OptimizeOutput, StoreOutputDecidesWhatTheOutputHolds) {
  const ByteVec input(1000, 5), smaller(600, 6), equal(1000, 7), larger(1500, 8);
  struct Case {
    const char* name;
    bool output_is_input;
    bool output_exists;
    ByteVec encoded;
    uint64_t answer;
    bool expect_input_bytes;  // else the encoded bytes; irrelevant when untouched
    bool untouched;
  };
  const std::vector<Case> cases = {
      {"smaller, other file", false, false, smaller, 600, false, false},
      {"smaller, replacing an existing other file", false, true, smaller, 600, false, false},
      {"equal length, other file gets a copy", false, false, equal, 1000, true, false},
      {"larger, existing other file replaced by a copy", false, true, larger, 1000, true, false},
      {"smaller, same file replaced in place", true, true, smaller, 600, false, false},
      {"equal length, same file untouched", true, true, equal, 1000, true, true},
      {"larger, same file untouched", true, true, larger, 1000, true, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string in = dir / "entrada.jpg";
    write_file(in, input);
    std::string out = c.output_is_input ? in : dir / "saida/foto.jpg";
    // When the output does not exist yet, its folder is missing too, so store_output must also
    // create saida.
    if (!c.output_is_input && c.output_exists) {
      std::filesystem::create_directories(dir / "saida");
      write_file(out, {1, 2, 3});
    }
    // An old time stamp shows whether the file was touched.
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, in.c_str(), old, 0);
    const uint64_t n = store_output(in, out, std::nullopt, input, c.encoded);
    EXPECT_EQ(n, c.answer) << c.name;
    EXPECT_EQ(read_file(out), c.expect_input_bytes ? input : c.encoded) << c.name;
    // Rewriting the input with its own bytes would pass the content check, so only the unchanged
    // time stamp proves that nothing was written.
    if (c.untouched) {
      EXPECT_EQ(mtime_of(in).tv_sec, 1000000000) << c.name;
    }
    // The input may change only when it is also the output and the shorter encoding was stored. In
    // the other cases it must still hold its 1000 bytes.
    EXPECT_EQ(read_file(in), c.output_is_input && !c.expect_input_bytes ? c.encoded : input) << c.name;
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{}) << c.name;
  }
}

TEST(OptimizeOutput, SameFileTestComparesResolvedAndWrittenPaths) {
  TempDir dir;
  write_file(dir / "a.jpg", {1});
  std::filesystem::create_directories(dir / "sub");
  // The link and the folder sub really exist, so link.jpg and sub/../a.jpg do reach a.jpg on disk.
  // Their expected false therefore comes from how the path is written, not from a missing file.
  std::filesystem::create_symlink(dir / "a.jpg", dir / "link.jpg");
  struct Case {
    std::string input, output;
    bool same;
  };
  const std::vector<Case> cases = {
      {dir / "a.jpg", dir / "a.jpg", true},
      {dir / "a.jpg", dir.path() + "//a.jpg", true},   // doubled separator
      {dir / "a.jpg", dir.path() + "/./a.jpg", true},  // inner "." component
      {dir / "a.jpg", dir / "sub/../a.jpg", false},    // same file, written differently
      {dir / "a.jpg", dir / "link.jpg", false},        // a link to it is another path
      {dir / "a.jpg", dir / "A.jpg", false},           // letter case counts
      {dir / "a.jpg", dir / "b.jpg", false},           // output does not exist yet
  };
  for (const auto& c : cases) EXPECT_EQ(output_is_input(c.input, c.output), c.same) << c.output;
}

TEST(OptimizeOutput, CancelledJobWritesNothing) {
  TempDir dir;
  write_file(dir / "in.jpg", ByteVec(100, 1));
  const std::string id = "store-cancel";
  // The job is cancelled before store_output starts. The 10 encoded bytes are shorter than the 100
  // input bytes and would otherwise be stored, so a missing out.jpg is due to the cancellation.
  cancel_optimize(id);
  const std::string err =
      error_of([&] { store_output(dir / "in.jpg", dir / "out.jpg", id, ByteVec(100, 1), ByteVec(10, 2)); });
  release_job_id(id);
  EXPECT_EQ(err, "Otimização cancelada");
  EXPECT_FALSE(exists(dir / "out.jpg"));
}

}  // namespace
}  // namespace kestro::optimize
