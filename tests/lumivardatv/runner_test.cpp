/*
 * Checks how ffmpeg's progress report and error output are turned into values and messages. The
 * first two tests feed the parser and the stderr summary directly; the others run a shell stub in
 * place of ffmpeg through run_ffmpeg_with_progress, which uses both. That function answers with no
 * value on success and with an error text otherwise, and it hands a progress record to the
 * callback at the end of each block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lumivardatv/ffmpeg_runner.h"
#include "mediatools/tool_stubs.h"
#include "support/bridge_harness.h"

namespace kestro::lumivardatv {
namespace {

using testing::write_script;

TEST(LtvRunnerParse, EachKeyUpdatesItsField) {
  struct Case {
    std::string key, value;
    double duration;
    std::optional<double> fps, speed, bitrate;
    std::optional<uint64_t> bytes;
    double stage;
    bool ends_block;
  };
  // Position is time over duration: 5000000 µs of 10 s gives 50, 12 s is capped at 100, a negative
  // time gives 0, and a zero duration gives 0 instead of dividing. A speed or fps of zero counts
  // as unknown, while a total_size of 0 is a real value. Keys are case-sensitive, and
  // `progress=end` closes the block without moving the position to 100.
  const std::vector<Case> cases = {
      {"speed", "1.25x", 10, {}, 1.25, {}, {}, 0, false},
      {"speed", "N/A", 10, {}, {}, {}, {}, 0, false},
      {"speed", "0x", 10, {}, {}, {}, {}, 0, false},
      {"speed", "2xx", 10, {}, 2.0, {}, {}, 0, false},
      {"fps", "29.5", 10, 29.5, {}, {}, {}, 0, false},
      {"fps", "0.00", 10, {}, {}, {}, {}, 0, false},
      {"bitrate", "2048.3kbits/s", 10, {}, {}, 2048.3, {}, 0, false},
      {"bitrate", "N/A", 10, {}, {}, {}, {}, 0, false},
      {"total_size", "+512", 10, {}, {}, {}, 512u, 0, false},
      {"total_size", "0", 10, {}, {}, {}, 0u, 0, false},
      {"total_size", "N/A", 10, {}, {}, {}, {}, 0, false},
      {"total_size", "-1", 10, {}, {}, {}, {}, 0, false},
      {"out_time_us", "5000000", 10, {}, {}, {}, {}, 50, false},
      {"out_time_us", "12000000", 10, {}, {}, {}, {}, 100, false},
      {"out_time_us", "-3000000", 10, {}, {}, {}, {}, 0, false},
      {"out_time_us", "5000000", 0, {}, {}, {}, {}, 0, false},
      {"out_time_ms", "5000000", 10, {}, {}, {}, {}, 0, false},
      {"progress", "continue", 10, {}, {}, {}, {}, 0, true},
      {"progress", "end", 10, {}, {}, {}, {}, 0, true},
      {"Progress", "end", 10, {}, {}, {}, {}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    FfmpegProgress p;
    EXPECT_EQ(parse_ffmpeg_progress(p, c.key, c.value, c.duration), c.ends_block);
    EXPECT_EQ(p.fps, c.fps);
    EXPECT_EQ(p.speed, c.speed);
    EXPECT_EQ(p.bitrate_kbps, c.bitrate);
    EXPECT_EQ(p.bytes_written, c.bytes);
    EXPECT_DOUBLE_EQ(p.stage_percent, c.stage);
  }
  // An unreadable out_time_us keeps the earlier position.
  FfmpegProgress p;
  parse_ffmpeg_progress(p, "out_time_us", "2500000", 10);
  parse_ffmpeg_progress(p, "out_time_us", "N/A", 10);
  EXPECT_DOUBLE_EQ(p.stage_percent, 25);
}

TEST(LtvRunnerSummary, KeepsTheLastTwelveLinesWithinFourThousandCharacters) {
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += "line " + std::to_string(i) + "\n";
  std::string expected;
  for (int i = 9; i <= 20; ++i) expected += (i > 9 ? " | " : "") + std::string("line ") + std::to_string(i);

  const std::string long_line(5000, 'x');
  struct Case {
    std::string in, out;
  };
  // Lines are trimmed and blank ones dropped before joining. The 4000-character limit applies to
  // the joined text and cuts from the front: ` | end` takes 6, which leaves 3994 of the long line.
  // An invalid byte becomes the replacement character U+FFFD.
  const std::vector<Case> cases = {
      {"", "erro desconhecido"},
      {"\n  \n\r\n", "erro desconhecido"},
      {" a \n\nb\r", "a | b"},
      {twenty, expected},
      {long_line + "\nend", std::string(3994, 'x') + " | end"},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 40));
    EXPECT_EQ(summarize_ffmpeg_stderr(c.in), c.out);
  }
  // 4000 characters, not bytes.
  std::string accents;
  // Each é is two bytes, so the 4000 characters kept out of 4100 make 8000 bytes.
  for (int i = 0; i < 4100; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(summarize_ffmpeg_stderr(accents).size(), 8000u);
}

class LtvRunner : public ::testing::Test {
 protected:
  // The log is overwritten on each run, so it holds the arguments of the latest one.
  std::string stub(const std::string& body) {
    write_script(dir_ / "ffmpeg", "printf '%s\\n' \"$@\" > \"" + (dir_ / "args") + "\"\n" + body);
    return dir_ / "ffmpeg";
  }
  testing::TempDir dir_;
};

TEST_F(LtvRunner, ReportsBlocksAndResetsFpsAndSpeedBetweenThem) {
  // Against a duration of 4 s, the first block stands at 25 and the last at 100. The middle block
  // has a line without `=`, an unknown key and an unreadable time, none of which may disturb what
  // is kept from before.
  const auto ffmpeg = stub(
      "printf "
      "'frame=1\\nfps=25.0\\nspeed=2.0x\\nbitrate=800.0kbits/"
      "s\\ntotal_size=1000\\nout_time_us=1000000\\nprogress=continue\\n'\n"
      "printf 'noequals\\na=b=c\\nout_time_us=N/A\\nprogress=continue\\n'\n"
      "printf 'total_size=3000\\nout_time_us=4000000\\nprogress=end\\n'\n");
  std::vector<FfmpegProgress> blocks;
  const auto err =
      run_ffmpeg_with_progress(ffmpeg, {"-i", "in", "out"}, 4.0, [&](const FfmpegProgress& p) { blocks.push_back(p); });
  ASSERT_FALSE(err) << *err;
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].fps, 25.0);
  EXPECT_EQ(blocks[0].speed, 2.0);
  EXPECT_DOUBLE_EQ(blocks[0].stage_percent, 25);
  EXPECT_EQ(blocks[1].fps, std::nullopt);
  EXPECT_EQ(blocks[1].speed, std::nullopt);
  EXPECT_EQ(blocks[1].bitrate_kbps, 800.0);  // kept from the block before
  EXPECT_EQ(blocks[1].bytes_written, 1000u);
  EXPECT_DOUBLE_EQ(blocks[1].stage_percent, 25);
  EXPECT_EQ(blocks[2].bytes_written, 3000u);
  EXPECT_DOUBLE_EQ(blocks[2].stage_percent, 100);
  // The reporting options are added after the caller's own arguments.
  EXPECT_EQ(testing::split_lines(testing::read_file(dir_ / "args")),
            (std::vector<std::string>{"-i", "in", "out", "-progress", "pipe:1", "-nostats"}));
}

TEST_F(LtvRunner, FailureMessages) {
  struct Case {
    std::string body;
    std::string expected;
  };
  std::string many;
  // About 199 KB of error output, more than a Linux pipe holds by default, so the stub would block
  // if stderr were not read while it runs.
  for (int i = 0; i < 5000; ++i) many += "echo 'noise line " + std::to_string(i) + " padding padding padding' >&2\n";
  // Being killed by a signal without output reads the same as a silent exit 1. Output on stderr
  // alone is not a failure when the exit status is 0.
  const std::vector<Case> cases = {
      {"exit 1\n", "ffmpeg falhou: erro desconhecido"},
      {"echo 'Invalid data found' >&2; echo '' >&2; echo 'Conversion failed!' >&2; exit 1\n",
       "ffmpeg falhou: Invalid data found | Conversion failed!"},
      {"echo 'warning only' >&2; exit 0\n", ""},
      {"kill -9 $$\n", "ffmpeg falhou: erro desconhecido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // No callback is given, which the runner has to accept.
    const auto err = run_ffmpeg_with_progress(stub(c.body), {}, 1, nullptr);
    EXPECT_EQ(err.value_or(""), c.expected);
  }
  // A long error output: the run is not stalled and the summary holds its last lines.
  const auto err = run_ffmpeg_with_progress(stub(many + "echo 'the real cause' >&2\nexit 2\n"), {}, 1, nullptr);
  ASSERT_TRUE(err);
  // The last twelve lines are the real cause plus eleven noise lines, 4989 to 4999.
  EXPECT_EQ(err->rfind("ffmpeg falhou: noise line 4989 ", 0), 0u) << *err;
  EXPECT_EQ(err->substr(err->size() - 17), " | the real cause");

  const auto missing = run_ffmpeg_with_progress(dir_ / "absent-ffmpeg", {}, 1, nullptr);
  EXPECT_EQ(missing.value_or(""), "Falha ao iniciar o ffmpeg: No such file or directory (os error 2)");
}

TEST_F(LtvRunner, InvalidUtf8OnTheReportStopsParsingButNotTheRun) {
  // The byte \377 is not valid UTF-8, so the second block is never reported. The megabyte of zeros
  // that follows exceeds a pipe's capacity: if the runner stopped reading along with the parsing,
  // the stub would stall or fail on its write, and the run would not end without an error.
  const auto ffmpeg = stub(
      "printf 'out_time_us=1000000\\nprogress=continue\\nfps=\\377\\nprogress=continue\\n'\n"
      "head -c 1048576 /dev/zero\n");
  int blocks = 0;
  const auto err = run_ffmpeg_with_progress(ffmpeg, {}, 2, [&](const FfmpegProgress&) { ++blocks; });
  EXPECT_FALSE(err);
  EXPECT_EQ(blocks, 1);
}

}  // namespace
}  // namespace kestro::lumivardatv
