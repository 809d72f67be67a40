/*
 * Runs the `ltv_package` command through a command table and checks its progress records, answer,
 * log lines and the files it leaves. Most tests put shell scripts in place of ffprobe and ffmpeg:
 * the ffmpeg script logs its arguments, which `runs()` splits back into one list per run. Each
 * test sets up its tools first and then calls `package()`, whose records arrive at the fixture's
 * window on channel 1. Two tests use the real tools on generated clips and read the playlists
 * back, and one compares argument lists without running anything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "lumivardatv/package.h"
#include "mediatools/tool_stubs.h"
#include "support/bridge_harness.h"

namespace kestro::lumivardatv {
// Declared outside the unnamed namespace on purpose: inside it, this would name a different
// function, local to these tests and never defined.
void register_commands(ipc::CommandTable&);
namespace {

namespace fs = std::filesystem;
using testing::write_script;

// A quality of the recipe in its object form. The bitrates are fixed because the tests that use it
// look at labels, sizes and flow; exact bitrates are checked in the argument list test.
json rendition(const std::string& label, int w, int h) {
  return {{"label", label},     {"width", w},         {"height", h},           {"videoBitrateKbps", 300},
          {"maxrateKbps", 400}, {"bufsizeKbps", 600}, {"audioBitrateKbps", 64}};
}

class LtvPackageTest : public ::testing::Test {
 protected:
  // `path_` is built from `home_`, so `home_` has to stay declared first: members are initialised
  // in order of declaration, whatever this list says. The tools folder is made afterwards, before
  // a test writes into it.
  LtvPackageTest() : home_(true), path_(home_ / "tools") { fs::create_directories(home_ / "tools"); }

  // Where the command is expected to build its packages, with one folder per video id below it.
  std::string root() const { return home_ / "data/app.kestrolumivarda.uploader/ltv-package"; }
  std::string args_log() const { return home_ / "args"; }

  // Links the installed tools into the fixture's folder. create_symlink throws if the name is
  // taken, so a test calls this once and not after `stub_tools`.
  void real_tools() {
    fs::create_symlink("/usr/bin/ffprobe", home_ / "tools/ffprobe");
    fs::create_symlink("/usr/bin/ffmpeg", home_ / "tools/ffmpeg");
  }
  // ffprobe stub with a fixed duration; ffmpeg stub whose behaviour is `body`. In the body,
  // $out is the output path, $recovery and $noaudio tell the attempt.
  void stub_tools(const std::string& body, const std::string& duration = "10.0") {
    // Prints the same answer whatever it is asked: one 1920x1080 video stream at 30 frames a
    // second and no audio stream. The duration is put in as quoted text, so a test can also give
    // "N/A".
    write_script(home_ / "tools/ffprobe", "echo '{\"format\":{\"duration\":\"" + duration +
                                              "\"},\"streams\":[{\"codec_type\":\"video\",\"width\":1920,\"height\":"
                                              "1080,\"avg_frame_rate\":\"30/1\"}]}'\n");
    // Each run appends its arguments, one a line, and then `---`. The loop keeps the last four
    // arguments, so `out` ends as the fourth from the end: for `a b c d` it is `a`. That is the
    // output path because the command closes with `-progress pipe:1 -nostats`; another trailing
    // option would make the script write to the wrong place. The attempt is told by `-fflags` and
    // `-an`, matched with spaces around them so that part of a longer argument doesn't count.
    write_script(home_ / "tools/ffmpeg",
                 "printf '%s\\n' \"$@\" >> \"" + args_log() + "\"; echo --- >> \"" + args_log() + "\"\n" +
                     "out=; p1=; p2=; p3=\nfor a in \"$@\"; do out=$p3; p3=$p2; p2=$p1; p1=$a; done\n"
                     "recovery=0; noaudio=0\n"
                     "case \" $* \" in *' -fflags '*) recovery=1 ;; esac\n"
                     "case \" $* \" in *' -an '*) noaudio=1 ;; esac\n" +
                     body);
  }
  // Writes 5 bytes, "data" and a newline, and prints one progress block. 5000000 microseconds out
  // of a 10 second source gives the 50 percent the records expect. The redirection doesn't create
  // folders, so the command must have made the output folder before it starts the tool.
  static constexpr const char* kOk =
      "echo data > \"$out\"\n"
      "printf "
      "'fps=30\\nspeed=1.5x\\nbitrate=700.5kbits/s\\ntotal_size=+2048\\nout_time_us=5000000\\nprogress=end\\n'\n";

  testing::CallResult package(const json& recipe, const std::string& source, const std::string& video_id = "vid-1") {
    // The 1 in the channel text is the id that the tests read back with `records(1)`.
    return testing::call(
        table_, "ltv_package",
        {{"sourcePath", source}, {"videoId", video_id}, {"recipe", recipe}, {"onProgress", "__CHANNEL__:1"}}, window_);
  }
  std::vector<std::vector<std::string>> runs() const {
    // Starts with one empty list and opens another at each `---`, so four runs leave five lists
    // and the last, always empty, is dropped at the end.
    std::vector<std::vector<std::string>> out(1);
    for (const auto& l : testing::split_lines(testing::read_file(args_log()))) {
      if (l == "---")
        out.emplace_back();
      else
        out.back().push_back(l);
    }
    out.pop_back();
    return out;
  }
  static bool has(const std::vector<std::string>& v, const std::string& s) {
    // Compares whole arguments: "-an" is not found in "-analyzeduration".
    return std::find(v.begin(), v.end(), s) != v.end();
  }

  testing::TempDir home_;
  testing::ScopedPath path_;
  ipc::CommandTable table_ = testing::table_with(register_commands);
  std::shared_ptr<testing::FakeWindow> window_ = std::make_shared<testing::FakeWindow>();
};

// A record sent outside a progress block, where the four figures from ffmpeg are null. Percentages
// are doubles and the tests compare dumped text, so 0 is written `0.0` and a whole number in its
// place would not match.
json step(const std::string& stage, double percent, double stage_percent, int index, int total) {
  return {{"stage", stage},     {"percent", percent},     {"stagePercent", stage_percent},
          {"stepIndex", index}, {"stepTotal", total},     {"fps", nullptr},
          {"speed", nullptr},   {"bitrateKbps", nullptr}, {"bytesWritten", nullptr}};
}
// A record made from the one block in `kOk`: its figures and the 50 percent are fixed, and the
// total of 4 fits three qualities and a poster.
json block(const std::string& stage, double percent, int index) {
  return {{"stage", stage}, {"percent", percent}, {"stagePercent", 50.0}, {"stepIndex", index},  {"stepTotal", 4},
          {"fps", 30.0},    {"speed", 1.5},       {"bitrateKbps", 700.5}, {"bytesWritten", 2048}};
}

TEST_F(LtvPackageTest, ProgressRecordsOfAThreeRenditionPackage) {
  stub_tools(kOk);
  const json recipe = {
      {"codec", "h264"},
      {"segmentSeconds", 6},
      {"renditions", {rendition("1080p", 1920, 1080), rendition("720p", 1280, 720), rendition("480p", 854, 480)}}};
  const auto r = package(recipe, home_ / "src.mp4");
  ASSERT_TRUE(r.ok) << r.error();
  // Every step weighs the same, here a quarter. Halfway through step 1 is (1 + 0.5) / 4 = 37.5
  // percent, and the poster as step 3 starts at 75. `done` counts as step 4 of 4.
  const std::vector<json> expected = {step("probe", 0, 0, 0, 4),   block("1080p", 12.5, 0),
                                      block("720p", 37.5, 1),      block("480p", 62.5, 2),
                                      step("poster", 75, 0, 3, 4), step("done", 100, 100, 4, 4)};
  const auto records = window_->records(1);
  // The sizes must match before the loop indexes both lists.
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(records[i].dump(), expected[i].dump()) << i;

  EXPECT_EQ(r.value["dir"], root() + "/vid-1");
  // Files are sorted by path, so 480p comes before 720p, while the qualities below keep the
  // recipe's order.
  EXPECT_EQ(r.value["files"],
            json({"1080p/playlist.m3u8", "480p/playlist.m3u8", "720p/playlist.m3u8", "thumbs/poster.jpg"}));
  EXPECT_EQ(r.value["renditions"].dump(),
            R"([{"label":"1080p","sizeBytes":5},{"label":"720p","sizeBytes":5},{"label":"480p","sizeBytes":5}])");
  EXPECT_EQ(r.value["hasPoster"], true);
  // Four files of 5 bytes each. The size is that of the files on disk, not the 2048 that the
  // script reports as progress.
  EXPECT_EQ(r.value["totalBytes"], 20);
  EXPECT_EQ(r.value["durationSeconds"], 10.0);
  EXPECT_EQ(r.value["width"], 1920);
  EXPECT_EQ(r.value["fps"], 30.0);
  // Three qualities and the poster, each made by one run.
  ASSERT_EQ(runs().size(), 4u);
  EXPECT_EQ(runs()[0][1], "-i");  // no recovery options on a first attempt
}

TEST_F(LtvPackageTest, FailedFirstAttemptIsLoggedFolderEmptiedAndRetriedWithRecovery) {
  // The first attempt at 720p leaves a stray file and fails; the second has `-fflags`, so
  // `recovery` is 1 and the script goes on to `kOk`. dirname is called by its full path so that
  // the script doesn't depend on what PATH holds.
  stub_tools(
      "case \"$out\" in */720p/*) if [ $recovery = 0 ]; then echo stale > \"$(/usr/bin/dirname \"$out\")/stale.ts\"; "
      "echo 'moov atom not found' >&2; exit 1; fi ;; esac\n" +
      std::string(kOk));
  const json recipe = {
      {"codec", "h264"},
      {"segmentSeconds", 6},
      {"renditions", {rendition("1080p", 1920, 1080), rendition("720p", 1280, 720), rendition("480p", 854, 480)}}};
  ::testing::internal::CaptureStderr();
  const auto r = package(recipe, home_ / "src.mp4");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok) << r.error();
  // The whole of stderr is compared, so this also proves that the other qualities logged nothing.
  EXPECT_EQ(err, "[LumivardaTv] 720p falhou em compatível: ffmpeg falhou: moov atom not found\n");
  // The stray file would otherwise be listed and uploaded as part of the package, as everything in
  // the folder is counted.
  EXPECT_FALSE(fs::exists(root() + "/vid-1/720p/stale.ts"));
  const auto records = window_->records(1);
  // Six records as in a clean run, plus one that sets 720p back to the start of its quarter, 1 / 4
  // = 25 percent, before the retry reports. The failed run printed no block, so it adds none.
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[2].dump(), step("720p", 25, 0, 1, 4).dump());
  EXPECT_EQ(records[3].dump(), block("720p", 37.5, 1).dump());
  // Run 0 is 1080p, run 1 the failed 720p and run 2 its retry.
  const auto second = runs()[2];
  const std::vector<std::string> recovery = {"-y",          "-fflags",    "+genpts+discardcorrupt",
                                             "-err_detect", "ignore_err", "-analyzeduration",
                                             "200M",        "-probesize", "200M",
                                             "-i"};
  // The recovery options have to stand before `-i`, because ffmpeg applies input options to the
  // input that follows them. Only this opening is compared.
  EXPECT_TRUE(std::equal(recovery.begin(), recovery.end(), second.begin()));
  // The first retry still keeps the audio, with its timestamps repaired by the filter checked
  // next. Audio is given up only in the third attempt.
  EXPECT_TRUE(has(second, "0:a:0?"));
  EXPECT_TRUE(has(second, "aresample=async=1:first_pts=0"));
}

TEST_F(LtvPackageTest, AllAttemptsFailingEndTheCommandWithEveryReason) {
  // The message repeats what the script saw, so the final error shows the attempts in order:
  // plain, recovery, then recovery without audio.
  stub_tools("case \"$out\" in */480p/*) echo \"fail r=$recovery a=$noaudio\" >&2; exit 1 ;; esac\n" +
             std::string(kOk));
  // 360p stands after the failing quality to show that the command stops there and doesn't go on
  // to it.
  const json recipe = {
      {"codec", "h264"},
      {"segmentSeconds", 6},
      {"renditions", {rendition("720p", 1280, 720), rendition("480p", 854, 480), rendition("360p", 640, 360)}}};
  ::testing::internal::CaptureStderr();
  const auto r = package(recipe, home_ / "src.mp4");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The reasons of the attempts are joined with " || " in the order they were tried, each under
  // its own label.
  EXPECT_EQ(r.error(),
            "Não foi possível converter 480p após 3 tentativas. compatível: ffmpeg falhou: fail r=0 a=0 || "
            "recuperação de MP4: ffmpeg falhou: fail r=1 a=0 || recuperação sem áudio: ffmpeg falhou: fail r=1 a=1");
  EXPECT_EQ(testing::split_lines(err).size(), 3u);
  const auto all = runs();
  ASSERT_EQ(all.size(), 4u);  // 720p once, 480p three times, nothing after
  EXPECT_TRUE(has(all[3], "-an"));
  // Without audio, the mapping and the codec go as well as `-an` being added.
  EXPECT_FALSE(has(all[3], "0:a:0?"));
  EXPECT_FALSE(has(all[3], "aac"));
  EXPECT_TRUE(fs::exists(root() + "/vid-1/720p/playlist.m3u8"));  // the work folder stays
}

TEST_F(LtvPackageTest, PosterFailureOnlyClearsHasPoster) {
  stub_tools("case \"$out\" in */poster.jpg) exit 1 ;; esac\n" + std::string(kOk));
  const json recipe = {{"codec", "h264"}, {"segmentSeconds", 2}, {"renditions", {rendition("720p", 1280, 720)}}};
  const auto r = package(recipe, home_ / "src.mp4");
  ASSERT_TRUE(r.ok) << r.error();
  // A missing poster is no error: the command still succeeds, and the file is left out of `files`
  // too.
  EXPECT_EQ(r.value["hasPoster"], false);
  EXPECT_EQ(r.value["files"], json({"720p/playlist.m3u8"}));
  // The poster is made last, after every quality. The final three arguments are the ones the
  // script's search for `$out` relies on.
  const auto poster_run = runs().back();
  const std::vector<std::string> expected = {"-y",
                                             "-i",
                                             "file:" + (home_ / "src.mp4"),
                                             "-vf",
                                             "thumbnail=300,scale=1280:-2",
                                             "-frames:v",
                                             "1",
                                             "-q:v",
                                             "2",
                                             root() + "/vid-1/thumbs/poster.jpg",
                                             "-progress",
                                             "pipe:1",
                                             "-nostats"};
  EXPECT_EQ(poster_run, expected);
}

TEST_F(LtvPackageTest, RefusalsBeforeAnyFolderIsTouched) {
  const json good = rendition("720p", 1280, 720);
  struct Case {
    std::string name;
    json renditions;
    std::string duration;
    std::string error;
    // How many records arrive before the refusal: none when the recipe itself is bad, one when the
    // "probe" step had been announced and the duration turned out unusable.
    size_t records;
  };
  const std::string bad_label = "A receita do servidor trouxe uma qualidade com nome inválido: ";
  // Labels become folder names, so those that are a path step or hold a separator or a colon are
  // refused. In "dots" a good quality comes first, which shows that the whole recipe is checked
  // before work starts. "a\\b" is a single backslash here, and the error repeats it unescaped.
  const std::vector<Case> cases = {
      {"empty", json::array(), "10", "A receita do servidor veio sem qualidades.", 0},
      {"dots", {good, rendition("..", 1, 1)}, "10", bad_label + "\"..\".", 0},
      {"dot", {rendition(".", 1, 1)}, "10", bad_label + "\".\".", 0},
      {"blank", {rendition("", 1, 1)}, "10", bad_label + "\"\".", 0},
      {"backslash", {rendition("a\\b", 1, 1)}, "10", bad_label + "\"a\\b\".", 0},
      {"slash", {rendition("../x", 1, 1)}, "10", bad_label + "\"../x\".", 0},
      {"colon", {rendition("c:d", 1, 1)}, "10", bad_label + "\"c:d\".", 0},
      {"zero duration", {good}, "0", "Não consegui ler a duração do vídeo.", 1},
      {"no duration", {good}, "N/A", "Não consegui ler a duração do vídeo.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The scripts are written again in each round, because the duration is part of the ffprobe
    // text.
    stub_tools(kOk, c.duration);
    // A new window each round, since records would otherwise add up and the counts would depend on
    // the order of the rows.
    auto window = std::make_shared<testing::FakeWindow>();
    window_ = window;
    const auto r = package({{"codec", "h264"}, {"segmentSeconds", 6}, {"renditions", c.renditions}}, home_ / "src.mp4");
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(window->records(1).size(), c.records);
    EXPECT_FALSE(fs::exists(root()));
    // The script creates this log at its first run, so its absence proves that ffmpeg was never
    // started.
    EXPECT_FALSE(fs::exists(args_log()));
  }
  // ffprobe stays in place, so the error is about ffmpeg alone.
  fs::remove(home_ / "tools/ffmpeg");
  EXPECT_EQ(package({{"codec", "h264"}, {"segmentSeconds", 6}, {"renditions", {good}}}, home_ / "src.mp4").error(),
            "ffmpeg não encontrado nesta máquina.");
}

TEST_F(LtvPackageTest, RecipeDecoding) {
  stub_tools(kOk);
  // Array forms of both records.
  const json as_arrays = {"h264", 4, {{"720p", 1280, 720, 300, 400, 600, 64}}};
  const auto ok = package(as_arrays, home_ / "src.mp4");
  ASSERT_TRUE(ok.ok) << ok.error();
  EXPECT_TRUE(has(runs()[0], "-hls_time") && has(runs()[0], "4"));

  const std::string prefix = "invalid args `recipe` for command `ltv_package`: ";
  // Each of these breaks the decoding in one way: a negative width, a fraction of a second, a
  // number one over the largest u32, a key left out, and an array of two values where three are
  // needed.
  json negative = {{"codec", "h264"}, {"segmentSeconds", 6}, {"renditions", {rendition("720p", -1, 720)}}};
  json fraction = {{"codec", "h264"}, {"segmentSeconds", 1.5}, {"renditions", json::array()}};
  json huge = {{"codec", "h264"}, {"segmentSeconds", 4294967296ULL}, {"renditions", json::array()}};
  json missing = {{"codec", "h264"}, {"renditions", json::array()}};
  json short_array = {"h264", 4};
  for (const auto& bad : {negative, fraction, huge, missing, short_array}) {
    SCOPED_TRACE(bad.dump());
    const auto r = package(bad, home_ / "src.mp4");
    // rfind at position 0 only tests whether the error begins with the prefix, leaving the
    // decoder's own words free.
    EXPECT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
  }
  EXPECT_EQ(package(missing, home_ / "src.mp4").error(), prefix + "missing field `segmentSeconds`");
}

TEST(LtvPackageArgs, ExactArgumentListsForBothCodecs) {
  // By position: label, width, height, video bitrate, maximum rate, buffer size and audio bitrate,
  // as the `-b:v`, `-maxrate`, `-bufsize` and `-b:a` values below show.
  const RenditionSpec r{"720p", 1280, 720, 2500, 2800, 5000, 128};
  const std::string dir = "/w/720p";
  auto recipe = [](std::string codec) { return PackageRecipe{std::move(codec), 6, {}}; };
  // The list ends at the playlist. The progress options seen in the runs are added later, when the
  // tool is started, and so are not part of what this function returns.
  const std::vector<std::string> h264 = {
      "-y",
      "-i",
      "file:/in/clip.mp4",
      "-map",
      "0:v:0",
      "-map",
      "0:a:0?",
      "-sn",
      "-dn",
      "-vf",
      "scale=w=1280:h=720:force_original_aspect_ratio=decrease:force_divisible_by=2,format=yuv420p",
      "-c:v",
      "libx264",
      "-profile:v",
      "main",
      "-preset",
      "veryfast",
      "-sc_threshold",
      "0",
      "-g",
      "48",
      "-keyint_min",
      "48",
      "-b:v",
      "2500k",
      "-maxrate",
      "2800k",
      "-bufsize",
      "5000k",
      "-c:a",
      "aac",
      "-ar",
      "48000",
      "-b:a",
      "128k",
      "-max_muxing_queue_size",
      "4096",
      "-avoid_negative_ts",
      "make_zero",
      "-hls_time",
      "6",
      "-hls_playlist_type",
      "vod",
      "-hls_segment_filename",
      dir + "/segment_%04d.ts",
      dir + "/playlist.m3u8"};
  // The last two arguments choose recovery and audio: here a first attempt that keeps the sound.
  EXPECT_EQ(build_rendition_args("/in/clip.mp4", "/w", r, recipe("h264"), false, true), h264);
  // Only the exact text "h265" selects the other encoder. "H265" and "hevc" are not refused but
  // give the H.264 list.
  for (const char* other : {"H265", "hevc", "", "h264"})
    EXPECT_EQ(build_rendition_args("/in/clip.mp4", "/w", r, recipe(other), false, true), h264) << other;

  // The `file:` before the input matters for this name: "-odd name.mov" alone would be read by
  // ffmpeg as an option. H.265 goes into fragmented MP4, so it has a separate init file and `.m4s`
  // segments in place of `.ts`.
  const std::vector<std::string> h265_recovery_silent = {
      "-y",
      "-fflags",
      "+genpts+discardcorrupt",
      "-err_detect",
      "ignore_err",
      "-analyzeduration",
      "200M",
      "-probesize",
      "200M",
      "-i",
      "file:-odd name.mov",
      "-map",
      "0:v:0",
      "-sn",
      "-dn",
      "-vf",
      "scale=w=1280:h=720:force_original_aspect_ratio=decrease:force_divisible_by=2,format=yuv420p",
      "-c:v",
      "libx265",
      "-tag:v",
      "hvc1",
      "-preset",
      "veryfast",
      "-sc_threshold",
      "0",
      "-g",
      "48",
      "-keyint_min",
      "48",
      "-b:v",
      "2500k",
      "-maxrate",
      "2800k",
      "-bufsize",
      "5000k",
      "-an",
      "-max_muxing_queue_size",
      "4096",
      "-avoid_negative_ts",
      "make_zero",
      "-hls_time",
      "6",
      "-hls_playlist_type",
      "vod",
      "-hls_segment_type",
      "fmp4",
      "-hls_fmp4_init_filename",
      "init.mp4",
      "-hls_segment_filename",
      dir + "/segment_%04d.m4s",
      dir + "/playlist.m3u8"};
  EXPECT_EQ(build_rendition_args("-odd name.mov", "/w", r, recipe("h265"), true, false), h265_recovery_silent);

  auto with_audio = build_rendition_args("/in/clip.mp4", "/w", r, recipe("h265"), true, true);
  const auto af = std::find(with_audio.begin(), with_audio.end(), "-af");
  // Must hold before the iterator is read on either side below. The filter is expected right after
  // the audio bitrate.
  ASSERT_NE(af, with_audio.end());
  EXPECT_EQ(*(af + 1), "aresample=async=1:first_pts=0");
  EXPECT_EQ(*(af - 1), "128k");
}

// The packaged output, read back by ffprobe.
double playlist_duration(const std::string& playlist) {
  // Calls ffprobe by full path, not through the fixture's folder. The output options leave just
  // the number, which stod can read without any parsing.
  const auto r = base::run_child("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                                      "default=nw=1:nk=1", "file:" + playlist});
  EXPECT_TRUE(r.success()) << r.err;
  return std::stod(r.out);
}

TEST_F(LtvPackageTest, RealH264PackageReadsBackAndListsFilesInOrder) {
  real_tools();
  const std::string src = home_ / "src.mp4";
  testing::make_clip(src, {.seconds = 4, .rate = "24"});
  // The labels only name folders here: "720p" is really 160 by 90 pixels, which keeps the encoding
  // short.
  const json recipe = {{"codec", "h264"},
                       {"segmentSeconds", 2},
                       {"renditions", {rendition("720p", 160, 90), rendition("360p", 80, 46)}}};
  ::testing::internal::CaptureStderr();
  // The id loses what is not a plain letter or digit in this example: the accented letter, the
  // space and the exclamation mark go, leaving `Vdeo42` as the folder.
  const auto r = package(recipe, src, "Vídeo 42!");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok) << r.error();
  // A failed attempt would log a line with this tag even if a retry saved it, so its absence means
  // that each quality worked the first time.
  EXPECT_EQ(err.find("[LumivardaTv]"), std::string::npos) << err;
  const std::string dir = root() + "/Vdeo42";
  EXPECT_EQ(r.value["dir"], dir);
  const auto files = r.value["files"].get<std::vector<std::string>>();
  // At least two playlists, one segment for each quality and the poster.
  ASSERT_GE(files.size(), 5u);
  EXPECT_EQ(files[0], "360p/playlist.m3u8");
  EXPECT_EQ(files[1], "360p/segment_0000.ts");
  EXPECT_EQ(files.back(), "thumbs/poster.jpg");
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
  EXPECT_TRUE(has(files, "720p/playlist.m3u8"));
  // A 4 second clip cut every 2 seconds has to give a second segment.
  EXPECT_TRUE(has(files, "720p/segment_0001.ts"));
  EXPECT_EQ(r.value["hasPoster"], true);
  uint64_t sum = 0;
  // Added up from the disk over the listed files, so a file missing from the list or counted twice
  // by the command would show.
  for (const auto& f : files) sum += fs::file_size(dir + "/" + f);
  EXPECT_EQ(r.value["totalBytes"], sum);
  for (const auto& rend : r.value["renditions"]) {
    const std::string label = rend["label"];
    uint64_t size = 0;
    // A quality's size takes in its playlist as well as its segments.
    for (const auto& e : fs::directory_iterator(dir + "/" + label)) size += fs::file_size(e.path());
    EXPECT_EQ(rend["sizeBytes"], size);
    // The tolerance is one segment length, since where the cuts fall and how the audio is padded
    // can shift the total.
    EXPECT_NEAR(playlist_duration(dir + "/" + label + "/playlist.m3u8"), 4.0, 2.0) << label;
  }
  const auto records = window_->records(1);
  EXPECT_EQ(records.front()["stage"], "probe");
  EXPECT_EQ(records.back()["stage"], "done");
  for (const auto& rec : records) {
    EXPECT_GE(rec["percent"].get<double>(), 0);
    EXPECT_LE(rec["percent"].get<double>(), 100);
  }
}

TEST_F(LtvPackageTest, RealH265PackageOfASilentClip) {
  real_tools();
  const std::string src = home_ / "silent.mp4";
  // No audio track at all. The mapping `0:a:0?` ends in a question mark, which makes it optional
  // for ffmpeg, so the first attempt needs no fallback.
  testing::make_clip(src, {.seconds = 3, .rate = "24", .audio = false});
  const json recipe = {{"codec", "h265"}, {"segmentSeconds", 2}, {"renditions", {rendition("hd", 160, 90)}}};
  ::testing::internal::CaptureStderr();
  const auto r = package(recipe, src);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(err.find("[LumivardaTv]"), std::string::npos) << err;  // no audio still succeeds at once
  const auto files = r.value["files"].get<std::vector<std::string>>();
  // The init file, the playlist, at least one segment and the poster. By name they sort as init,
  // playlist, segment, which fixes the first three places below.
  ASSERT_GE(files.size(), 4u);
  EXPECT_EQ(files[0], "hd/init.mp4");
  EXPECT_EQ(files[1], "hd/playlist.m3u8");
  EXPECT_EQ(files[2], "hd/segment_0000.m4s");
  EXPECT_NEAR(playlist_duration(root() + "/vid-1/hd/playlist.m3u8"), 3.0, 2.0);
}

}  // namespace
}  // namespace kestro::lumivardatv
