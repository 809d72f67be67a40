// ltv_package of a 60 s 1080p clip to a 3-rendition recipe, beside the same ffmpeg command
// lines run directly from a shell. Prints both wall times and their ratio.
//
//   bench_lumivardatv [rounds]     (default 1 round of each; rounds alternate)
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "lumivardatv/ffmpeg_runner.h"
#include "lumivardatv/package.h"
#include "lumivardatv/probe.h"
#include "../load_average.h"

namespace fs = std::filesystem;
using namespace kestro;
using Clock = std::chrono::steady_clock;

namespace {

// Plays the window that receives the progress of ltv_package: it ignores the content, counts each
// record and answers true. The counter is atomic so the total stays right even when records arrive
// on another thread than the one that reads it.
class CountingWindow : public ipc::CallingWindow {
 public:
  std::string label() const override { return "bench"; }
  bool deliver_channel(uint32_t, const json&) override {
    ++records;
    return true;
  }
  std::atomic<uint64_t> records{0};
};

// Nothing is special to the shell inside single quotes except the quote itself, which is written
// by closing, adding an escaped quote and reopening: it's becomes 'it'\''s'. This keeps paths and
// filter expressions in one piece.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Joins program and arguments into one line for sh -c, each quoted on its own. Error output is
// always dropped; standard output is dropped only on request and otherwise goes wherever run_child
// sends it.
bool shell(const std::string& program, const std::vector<std::string>& args, bool discard_stdout) {
  std::string line = quote(program);
  for (const auto& a : args) line += " " + quote(a);
  line += discard_stdout ? " >/dev/null 2>/dev/null" : " 2>/dev/null";
  return base::run_child("/bin/sh", {"-c", line}).success();
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Prints its closing line when main returns. The std::exit calls further down do not destroy
  // local objects, so a failed run ends without that line.
  const kestro::bench::LoadAverageReport load_average;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  char tmpl[] = "/tmp/kestro-bench-XXXXXX";
  const fs::path base = mkdtemp(tmpl);
  // Set before anything is packaged, so data placed according to this variable lands under base
  // and goes away with it at the end.
  setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
  const std::string src = (base / "source.mp4").string();

  std::printf("making a 60 s 1080p test clip...\n");
  std::fflush(stdout);
  // Both inputs are generated by ffmpeg, 1800 frames of test picture and a 440 Hz tone, so no
  // sample file is needed. Making the clip is not part of any timing.
  if (!base::run_child("/usr/bin/ffmpeg",
                       {"-hide_banner", "-loglevel", "error",    "-y",
                        "-f",           "lavfi",     "-i",       "testsrc2=size=1920x1080:rate=30:duration=60",
                        "-f",           "lavfi",     "-i",       "sine=frequency=440:sample_rate=48000:duration=60",
                        "-c:v",         "libx264",   "-preset",  "ultrafast",
                        "-b:v",         "8000k",     "-pix_fmt", "yuv420p",
                        "-c:a",         "aac",       src})
           .success()) {
    std::fprintf(stderr, "could not make the test clip\n");
    return 1;
  }

  // The same recipe feeds the direct command lines and ltv_package, so both encode the same
  // renditions. Each label is also the name of a folder under direct_work.
  lumivardatv::PackageRecipe recipe{"h264",
                                    6,
                                    {{"1080p", 1920, 1080, 5000, 5350, 7500, 128},
                                     {"720p", 1280, 720, 2800, 2996, 4200, 128},
                                     {"480p", 854, 480, 1400, 1498, 2100, 96}}};

  // The command lines ltv_package runs, for the direct runs.
  const fs::path direct_work = base / "direct";
  // Five commands in the order they run: the probe, one encode per rendition, the poster. They are
  // built once, outside the timed part, so the direct side pays only for running them.
  std::vector<std::pair<std::string, std::vector<std::string>>> lines;
  lines.push_back({"/usr/bin/ffprobe", lumivardatv::probe_normal_args(src)});
  for (const auto& r : recipe.renditions)
    lines.push_back({"/usr/bin/ffmpeg", lumivardatv::runner_arguments(lumivardatv::build_rendition_args(
                                            src, direct_work, r, recipe, false, true))});
  lines.push_back(
      {"/usr/bin/ffmpeg", lumivardatv::runner_arguments(lumivardatv::build_poster_args(src, direct_work / "thumbs"))});

  double direct_total = 0, package_total = 0;
  uint64_t records = 0;
  for (int round = 0; round < rounds; ++round) {
    // Each round starts from empty folders, so no output of an earlier round is in the way. The
    // folders are made here because ffmpeg does not create them, and before the clock starts.
    fs::remove_all(direct_work);
    for (const auto& r : recipe.renditions) fs::create_directories(direct_work / r.label);
    fs::create_directories(direct_work / "thumbs");
    // Alternate which side runs first, so a change of machine load hurts both alike.
    auto run_direct = [&]() -> double {
      const auto t = Clock::now();
      for (const auto& [program, args] : lines) {
        // The last argument is true for ffmpeg and false for ffprobe, whose standard output is its
        // result and is therefore kept.
        if (!shell(program, args, program.find("ffprobe") == std::string::npos)) {
          std::fprintf(stderr, "direct run of %s failed\n", program.c_str());
          // Stops the whole benchmark, since a command that broke off early would pass for a fast
          // one.
          std::exit(1);
        }
      }
      return seconds_since(t);
    };
    // A new window each round starts at 0, so adding its count to records below counts nothing
    // twice.
    auto window = std::make_shared<CountingWindow>();
    ipc::ProgressChannel channel(window, 1);
    auto run_package = [&]() -> double {
      const auto t = Clock::now();
      try {
        lumivardatv::ltv_package(src, "bench", recipe, channel);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "ltv_package failed: %s\n", e.what());
        std::exit(1);
      }
      return seconds_since(t);
    };
    double direct = 0, packaged = 0;
    // Even rounds start with the direct side. With the default single round it always goes first,
    // so the order evens out only with an even number of rounds.
    if (round % 2 == 0) {
      direct = run_direct();
      packaged = run_package();
    } else {
      packaged = run_package();
      direct = run_direct();
    }
    records += window->records;
    direct_total += direct;
    package_total += packaged;
    std::printf("round %d: direct %.2f s, ltv_package %.2f s, ratio %.3f\n", round + 1, direct, packaged,
                packaged / direct);
    std::fflush(stdout);
  }
  // Ratio of the totals, not the mean of the round ratios, so longer rounds weigh more: 10 s and
  // 20 s direct against 11 s and 20 s give 31/30 = 1.033, where the mean of ratios would be 1.050.
  const double ratio = package_total / direct_total;
  std::printf("ltv_package 60 s 1080p -> 1080p/720p/480p H.264 HLS + poster\n");
  std::printf("  direct ffmpeg command lines : %.2f s (mean of %d)\n", direct_total / rounds, rounds);
  std::printf("  ltv_package                 : %.2f s (mean of %d), %llu progress records\n", package_total / rounds,
              rounds, static_cast<unsigned long long>(records / rounds));
  // Missing the goal is only printed; the exit status stays 0.
  std::printf("  overhead ratio              : %.3f (goal <= 1.05) %s\n", ratio, ratio <= 1.05 ? "OK" : "ABOVE GOAL");
  fs::remove_all(base);
  return 0;
}
