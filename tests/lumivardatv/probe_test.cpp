/*
 * Runs the ltv_probe command through a command table and checks the JSON or the error text it
 * answers with. The fixture points the tool lookup at a temporary tools folder, which a test
 * leaves empty, fills with links to the real ffprobe and ffmpeg, or gives a shell stub. The stub
 * logs its arguments beside that folder, so a test can check what ffprobe was asked as well as
 * what was made of its output. A tool has to be in place before the probe call that needs it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lumivardatv/probe.h"
#include "mediatools/tool_stubs.h"
#include "support/bridge_harness.h"

namespace kestro::lumivardatv {
void register_commands(ipc::CommandTable&);
namespace {

using testing::write_script;

class LtvProbeTest : public ::testing::Test {
 protected:
  LtvProbeTest() : home_(true), path_(home_ / "tools") { std::filesystem::create_directories(home_ / "tools"); }
  void link_real_tools() {
    std::filesystem::create_symlink("/usr/bin/ffprobe", home_ / "tools/ffprobe");
    std::filesystem::create_symlink("/usr/bin/ffmpeg", home_ / "tools/ffmpeg");
  }
  // A stub ffprobe that records its arguments and prints `json` (single-quoted for sh).
  void stub_ffprobe(const std::string& body) {
    // Arguments are appended one per line and each run ends with `---`, so two runs of the tool in
    // one test stay distinguishable in the same log. `body` is shell code that runs after the
    // logging, and its last exit status becomes that of the tool.
    write_script(home_ / "tools/ffprobe", "printf '%s\\n' \"$@\" >> \"" + (home_ / "args") + "\"\necho --- >> \"" +
                                              (home_ / "args") + "\"\n" + body);
  }
  testing::CallResult probe(const std::string& path) { return testing::call(table_, "ltv_probe", {{"path", path}}); }

  // Has to be declared before path_, which is built from it; members are initialised in
  // declaration order and destroyed in reverse, so the folder outlives the path override.
  testing::TempDir home_;
  testing::ScopedPath path_;
  ipc::CommandTable table_ = testing::table_with(register_commands);
};

TEST_F(LtvProbeTest, RealClipsAudioVideoLayoutsAndFrameRates) {
  link_real_tools();
  struct Case {
    std::string name;
    testing::ClipSpec spec;
    double fps;
    json audio;
    std::string format_prefix;
  };
  // 30000/1001 is 29.97003, and the test compares fps exactly with 29.97, so the command has to
  // round to two decimals. The audio-first clip shows that the video stream is searched for by
  // type and not taken from index 0.
  const std::vector<Case> cases = {
      {"av.mp4", {}, 10, "aac", "mov,mp4"},
      {"silent.mp4", {.audio = false}, 10, nullptr, "mov,mp4"},
      {"ntsc.mp4", {.seconds = 1, .rate = "30000/1001", .audio = false}, 29.97, nullptr, "mov,mp4"},
      {"audio-first.mkv", {.audio_first = true}, 10, "aac", "matroska"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = home_ / c.name;
    testing::make_clip(path, c.spec);
    const auto r = probe(path);
    ASSERT_TRUE(r.ok) << r.error();
    const json& v = r.value;
    EXPECT_EQ(v["width"], 160);
    EXPECT_EQ(v["height"], 90);
    // A tolerance is needed because audio and video frames rarely end exactly at the requested
    // length.
    EXPECT_NEAR(v["durationSeconds"].get<double>(), c.spec.seconds, 0.1);
    EXPECT_EQ(v["fps"].get<double>(), c.fps);
    EXPECT_EQ(v["videoCodec"], "h264");
    EXPECT_EQ(v["audioCodec"], c.audio);
    EXPECT_EQ(v["formatName"].get<std::string>().rfind(c.format_prefix, 0), 0u);
    EXPECT_EQ(v["sizeBytes"], std::filesystem::file_size(path));
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    // The order of the keys is part of the contract here. An object that sorted its keys would
    // start with audioCodec and fail.
    EXPECT_EQ(keys, (std::vector<std::string>{"durationSeconds", "width", "height", "fps", "videoCodec", "audioCodec",
                                              "formatName", "sizeBytes"}));
  }
}

TEST_F(LtvProbeTest, PathsReachFfprobeAsFilesOnly) {
  link_real_tools();
  // Relative names that ffprobe would otherwise read as an option or a protocol.
  ASSERT_EQ(::chdir(home_.path().c_str()), 0);
  for (const char* name : {"concat:a.mp4", "-i.mp4"}) {
    SCOPED_TRACE(name);
    // The clip is made under its full path, so the odd name is harmless at this step; the probe
    // below gets the bare name, which resolves through the chdir above.
    testing::make_clip(home_ / std::string(name), {.seconds = 1, .audio = false});
    const auto r = probe(name);
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value["width"], 160);
  }
}

TEST_F(LtvProbeTest, TruncatedFileFailsBothAttemptsWithBothMessages) {
  link_real_tools();
  const std::string full = home_ / "full.mp4";
  testing::make_clip(full, {.audio = false});
  const std::string cut = home_ / "cut.mp4";
  // The first 2000 bytes still look like the start of an MP4 but do not hold enough for ffprobe to
  // read it, with the normal options or with the recovery ones.
  testing::write_file(cut, testing::read_file(full).substr(0, 2000));
  const auto r = probe(cut);
  ASSERT_FALSE(r.ok);
  const std::string prog = home_ / "tools/ffprobe";
  // The error joins both attempts, the normal one first and the recovery one after ` || `, each
  // with the full path of the tool. What follows each `falhou: ` is left open because it is
  // ffprobe's own wording.
  const std::string head = "Não foi possível analisar o MP4. tentativa normal: " + prog + " falhou: ";
  EXPECT_EQ(r.error().rfind(head, 0), 0u) << r.error();
  EXPECT_NE(r.error().find(" || recuperação: " + prog + " falhou: "), std::string::npos) << r.error();
}

TEST_F(LtvProbeTest, RecoveryAttemptRunsOnlyAfterAFailureAndItsSuccessLeavesNoTrace) {
  // The arguments are padded with spaces so that the pattern matches -fflags as a whole word. The
  // normal attempt lacks that option and exits with 1; the recovery attempt has it and gets the
  // JSON, so a result can come only from the second run.
  stub_ffprobe(
      "case \" $* \" in *' -fflags '*) echo '{\"format\":{\"duration\":\"3.5\"},\"streams\":[{\"codec_type\":\"video\","
      "\"width\":64,\"height\":48,\"avg_frame_rate\":\"25/1\"}]}' ;; *) echo 'moov atom not found' >&2; exit 1 ;; "
      "esac\n");
  const std::string src = home_ / "x.mp4";
  testing::write_file(src, "0123456789");
  const auto r = probe(src);
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["durationSeconds"], 3.5);
  EXPECT_EQ(r.value["sizeBytes"], 10);  // no size in format: the file's length
  const auto lines = testing::split_lines(testing::read_file(home_ / "args"));
  // Exactly two runs: the plain one, then the tolerant one with its extra input options ahead of
  // the same output options. The source comes last in both and carries the file: prefix, which
  // keeps ffprobe from reading a name as an option or another protocol.
  std::vector<std::string> expected = {"-v",           "error",         "-print_format",    "json",
                                       "-show_format", "-show_streams", "file:" + src,      "---",
                                       "-v",           "error",         "-fflags",          "+genpts+discardcorrupt",
                                       "-err_detect",  "ignore_err",    "-analyzeduration", "200M",
                                       "-probesize",   "200M",          "-print_format",    "json",
                                       "-show_format", "-show_streams", "file:" + src,      "---"};
  EXPECT_EQ(lines, expected);
}

TEST_F(LtvProbeTest, FieldRulesOnFfprobeOutput) {
  struct Case {
    std::string name, output;
    json expect;  // members to compare
  };
  // The inside of a video stream object without its braces, so that a case can append its own
  // fields before closing it.
  const std::string v = R"("codec_type":"video","codec_name":"h264","width":1920,"height":1080)";
  // The fallback to r_frame_rate is taken for 0/0 but not for 0/1, although both give no usable
  // rate. 25/0 yields 0 instead of dividing, and 60000/1001 = 59.94006 becomes 59.94. A size of
  // +4096 is accepted, while -5 gives way to the file's real length. Negative or fractional
  // dimensions become 0, an empty codec name stays empty, and a format name that is not a string
  // becomes null.
  const std::vector<Case> cases = {
      {"avg 0/0 falls back to r",
       R"({"format":{"duration":"1"},"streams":[{)" + v + R"(,"avg_frame_rate":"0/0","r_frame_rate":"25/1"}]})",
       {{"fps", 25.0}}},
      {"avg 0/1 used as is",
       R"({"format":{"duration":"1"},"streams":[{)" + v + R"(,"avg_frame_rate":"0/1","r_frame_rate":"25/1"}]})",
       {{"fps", 0.0}}},
      {"no slash", R"({"format":{"duration":"1"},"streams":[{)" + v + R"(,"avg_frame_rate":"24"}]})", {{"fps", 24.0}}},
      {"zero denominator",
       R"({"format":{"duration":"1"},"streams":[{)" + v + R"(,"avg_frame_rate":"25/0"}]})",
       {{"fps", 0.0}}},
      {"no rates", R"({"format":{"duration":"1"},"streams":[{)" + v + R"(}]})", {{"fps", 0.0}}},
      {"ntsc rounding",
       R"({"format":{"duration":"1"},"streams":[{)" + v + R"(,"avg_frame_rate":"60000/1001"}]})",
       {{"fps", 59.94}}},
      {"stream duration",
       R"({"format":{"duration":"N/A"},"streams":[{)" + v + R"(,"duration":"12.5"}]})",
       {{"durationSeconds", 12.5}}},
      {"no duration", R"({"format":{},"streams":[{)" + v + R"(}]})", {{"durationSeconds", 0.0}}},
      {"size given", R"({"format":{"size":"+4096"},"streams":[{)" + v + R"(}]})", {{"sizeBytes", 4096}}},
      {"size negative", R"({"format":{"size":"-5"},"streams":[{)" + v + R"(}]})", {{"sizeBytes", 10}}},
      {"audio first",
       R"({"format":{"format_name":"matroska,webm"},"streams":[{"codec_type":"audio","codec_name":"opus"},{)" + v +
           R"(}]})",
       {{"audioCodec", "opus"}, {"videoCodec", "h264"}, {"width", 1920}, {"formatName", "matroska,webm"}}},
      {"odd values",
       R"({"format":{"format_name":7},"streams":[{"codec_type":"video","codec_name":"","width":-4,"height":1.5}]})",
       {{"videoCodec", ""}, {"width", 0}, {"height", 0}, {"formatName", nullptr}, {"audioCodec", nullptr}}},
  };
  const std::string src = home_ / "x.mp4";
  // Ten bytes, the length that the negative size case expects as its fallback.
  testing::write_file(src, "0123456789");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(home_ / "out.json", c.output);
    // The JSON goes through a file so that its quotes need no shell escaping. cat is named by its
    // full path because the tools folder does not hold it.
    stub_ffprobe("/bin/cat \"" + (home_ / "out.json") + "\"\n");
    const auto r = probe(src);
    ASSERT_TRUE(r.ok) << r.error();
    // Compares just the members a case names; the others may take whatever value the output leads
    // to.
    for (auto it = c.expect.begin(); it != c.expect.end(); ++it) EXPECT_EQ(r.value[it.key()], it.value()) << it.key();
  }
}

TEST_F(LtvProbeTest, Refusals) {
  const std::string src = home_ / "x.mp4";
  testing::write_file(src, "x");
  // Has to run before the first stub is written, while the tools folder is still empty.
  EXPECT_EQ(probe(src).error(), "ffprobe não encontrado nesta máquina.");
  struct Case {
    std::string output, message_prefix;
  };
  // The stub exits with 0 in these cases, so the refusal comes from reading the answer and not
  // from a failed run. A streams member that is empty, absent or an object instead of an array
  // counts as having no video.
  const std::vector<Case> cases = {
      {"not json", "Resposta do ffprobe ilegível: "},
      {R"({"streams":[{"codec_type":"audio"}]})", "O arquivo não tem faixa de vídeo."},
      {R"({"streams":[]})", "O arquivo não tem faixa de vídeo."},
      {R"({"streams":{}})", "O arquivo não tem faixa de vídeo."},
      {R"({"format":{}})", "O arquivo não tem faixa de vídeo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    testing::write_file(home_ / "out.json", c.output);
    stub_ffprobe("/bin/cat \"" + (home_ / "out.json") + "\"\n");
    const auto r = probe(src);
    EXPECT_EQ(r.error().rfind(c.message_prefix, 0), 0u) << r.error();
  }
}

}  // namespace
}  // namespace kestro::lumivardatv
