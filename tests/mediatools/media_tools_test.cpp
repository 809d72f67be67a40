/*
 * Checks how the media tools commands find ffmpeg and ffprobe, report them and remove the managed
 * copy, with shell scripts standing in for the programs. Tests plant scripts and marker files
 * under a temporary home, then call the commands through a command table or ask the lookup
 * functions directly. PATH and the fixed folder list are process-wide, so the fixture points both
 * into that home first and sets them again afterwards. A test that needs its own search path nests
 * another ScopedPath, which has to end before the fixture's.
 */
#include "mediatools/media_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "mediatools/tool_stubs.h"
#include "support/bridge_harness.h"

namespace kestro::mediatools {
void register_commands(ipc::CommandTable&);
}

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::write_script;

class MediaToolsStatus : public ::testing::Test {
 protected:
  MediaToolsStatus() : home_(true), path_(home_ / "empty-path") {
    fs::create_directories(home_ / "empty-path");
    // Without this, a tool present in the machine's own fixed folders could be found and change
    // the results.
    mediatools::set_fixed_tool_dirs_for_tests({home_ / "fixed1", home_ / "fixed2"});
  }
  ~MediaToolsStatus() override {
    mediatools::set_fixed_tool_dirs_for_tests({"/opt/ffmpeg/bin", "/usr/local/ffmpeg/bin"});
  }

  std::string tools() const { return home_ / "data/app.kestrolumivarda.uploader/media-tools"; }
  void managed(const std::string& name, const std::string& body =
                                            "echo \""
                                            "ffmpeg version managed\"\n") {
    write_script(tools() + "/bin/" + name, body);
  }
  json status() {
    const auto r = testing::call(table_, "ltv_media_tools", json::object());
    EXPECT_TRUE(r.ok) << r.error();
    return r.value;
  }

  // Declaration order matters: path_ is built from home_, and since members are destroyed in
  // reverse, PATH is restored before home_ goes.
  testing::TempDir home_;
  testing::ScopedPath path_;
  ipc::CommandTable table_ = testing::table_with(mediatools::register_commands);
};

TEST_F(MediaToolsStatus, NothingInstalledAnywhere) {
  const json s = status();
  // Comparing the dumped text also pins the key order, the exact set of keys and the use of null,
  // not absence, for what was not found.
  EXPECT_EQ(
      s.dump(),
      R"({"ffmpeg":null,"ffprobe":null,"managed":false,"managedVersion":null,"versionLabel":null,"platform":"linux-x86_64"})");
}

TEST_F(MediaToolsStatus, ManagedVersionComesOnlyFromAReadableMarker) {
  managed("ffmpeg", "echo 'ffmpeg version 7.1-managed Copyright'\n");
  managed("ffprobe");
  struct Case {
    const char* marker;  // nullptr: no installed.json
    json expected;
  };
  // Only an object with one text version counts. A number, a repeated key, text after the object
  // or another JSON type all give null.
  const std::vector<Case> cases = {
      {nullptr, nullptr},
      {R"({"version":7.1})", nullptr},
      {R"({"version":"7.1","extra":{"a":1}})", "7.1"},
      {R"({"version":"7.1","version":"7.2"})", nullptr},
      {R"({"version":"7.1"} trailing)", nullptr},
      {R"(["7.1"])", nullptr},
      {R"({"other":"x"})", nullptr},
      {"not json", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker ? c.marker : "(none)");
    // Clears the marker of the previous case, so results do not depend on the table's order;
    // removing an absent file is not an error.
    fs::remove(tools() + "/installed.json");
    if (c.marker) testing::write_file(tools() + "/installed.json", c.marker);
    const json s = status();
    EXPECT_EQ(s["ffmpeg"], tools() + "/bin/ffmpeg");
    EXPECT_EQ(s["ffprobe"], tools() + "/bin/ffprobe");
    // Both programs being in the managed folder is enough here; a bad marker costs the version
    // only.
    EXPECT_EQ(s["managed"], true);
    EXPECT_EQ(s["managedVersion"], c.expected);
    EXPECT_EQ(s["versionLabel"], "ffmpeg version 7.1-managed Copyright");
  }
}

TEST_F(MediaToolsStatus, HalfAManagedCopyFallsBackToTheSystemForTheOtherTool) {
  managed("ffmpeg");
  testing::write_file(tools() + "/installed.json", R"({"version":"9"})");
  write_script(home_ / "sys/ffprobe", "exit 0\n");
  // A decoy: it is on the search path, so reporting it would show that the managed ffmpeg lost its
  // priority.
  write_script(home_ / "sys/ffmpeg", "echo system\n");
  testing::ScopedPath p(home_ / "sys");
  const json s = status();
  EXPECT_EQ(s["ffmpeg"], tools() + "/bin/ffmpeg");
  EXPECT_EQ(s["ffprobe"], home_ / "sys/ffprobe");
  // One managed program is not a managed install, so the readable version "9" in the marker is
  // withheld too.
  EXPECT_EQ(s["managed"], false);
  EXPECT_EQ(s["managedVersion"], nullptr);
}

TEST_F(MediaToolsStatus, SearchPathSkipsNonExecutablesAndRelativeEntriesThenFixedFolders) {
  testing::write_file(home_ / "a/ffmpeg", "not executable");  // no run bit: skipped
  fs::create_directories(home_ / "b/ffmpeg");                 // a folder: skipped
  write_script(home_ / "c/ffmpeg", "echo from-c\n");
  write_script(home_ / "d/ffmpeg", "echo from-d\n");
  {
    // The empty entry between the two colons must be passed over as well. Folder c comes before d,
    // so its script wins.
    testing::ScopedPath p("relative:" + (home_ / "a") + "::" + (home_ / "b") + ":" + (home_ / "c") + ":" +
                          (home_ / "d"));
    EXPECT_EQ(mediatools::system_tool_path("ffmpeg"), home_ / "c/ffmpeg");
    EXPECT_EQ(status()["versionLabel"], "from-c");
  }
  // Not on the search path: the fixed folders, in order; there existence is enough.
  testing::write_file(home_ / "fixed2/ffprobe", "x");
  EXPECT_EQ(mediatools::system_tool_path("ffprobe"), home_ / "fixed2/ffprobe");
  write_script(home_ / "fixed1/ffprobe", "exit 0\n");
  EXPECT_EQ(mediatools::find_tool("ffprobe"), home_ / "fixed1/ffprobe");
  // The managed copy wins over everything.
  managed("ffprobe");
  EXPECT_EQ(mediatools::find_tool("ffprobe"), tools() + "/bin/ffprobe");
}

TEST_F(MediaToolsStatus, VersionLineRules) {
  const std::string long_line(200, 'v');
  struct Case {
    std::string body;
    json expected;
  };
  // The label is the first line of standard output, trimmed and cut at 120 characters. The byte
  // \377 is not UTF-8 and becomes U+FFFD; a failing exit discards even good output.
  const std::vector<Case> cases = {
      {"echo '" + long_line + "'\n", long_line.substr(0, 120)},
      {"printf '  ffmpeg version 6 \\r\\nsecond line\\n'\n", "ffmpeg version 6"},
      {"printf '\\303\\251\\303\\251 \\377x'\n", "\xC3\xA9\xC3\xA9 \xEF\xBF\xBDx"},
      {"echo 'ffmpeg version 6'; exit 1\n", nullptr},
      {"echo '' \n", nullptr},
      {"echo 'only on stderr' >&2\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    managed("ffmpeg", c.body);
    const json s = status();
    EXPECT_EQ(s["ffmpeg"], tools() + "/bin/ffmpeg");  // a tool that does not run is still reported
    EXPECT_EQ(s["versionLabel"], c.expected);
  }
  // 120 characters, not bytes.
  std::string accented;
  // 130 two-byte characters make 260 bytes; keeping 120 of them leaves 240, while a cut at 120
  // bytes would leave 60 characters.
  for (int i = 0; i < 130; ++i) accented += "\xC3\xA9";
  managed("ffmpeg", "echo '" + accented + "'\n");
  EXPECT_EQ(status()["versionLabel"].get<std::string>().size(), 240u);
  // The argument is exactly -version.
  managed("ffmpeg", "[ \"$#\" = 1 ] && [ \"$1\" = -version ] && echo ok\n");
  EXPECT_EQ(status()["versionLabel"], "ok");
}

TEST_F(MediaToolsStatus, RemoveDeletesTheManagedCopyAndAnswersTheStatus) {
  managed("ffmpeg");
  managed("ffprobe");
  testing::write_file(tools() + "/installed.json", R"({"version":"1"})");
  for (int round = 0; round < 2; ++round) {  // the second call finds nothing to remove
    const auto r = testing::call(table_, "ltv_tools_remove", json::object());
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value["managed"], false);
    // Null is possible because PATH and the fixed folders hold no ffmpeg; otherwise the status
    // would fall back to a system one.
    EXPECT_EQ(r.value["ffmpeg"], nullptr);
    EXPECT_FALSE(fs::exists(tools()));
  }
}

TEST_F(MediaToolsStatus, RemoveRefusesAFileWhereTheFolderBelongs) {
  testing::write_file(tools(), "a file");
  const auto r = testing::call(table_, "ltv_tools_remove", json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error().rfind("Falha ao remover: ", 0), 0u) << r.error();
  // The refusal must leave the file in place, not delete it as if it were the managed folder.
  EXPECT_TRUE(fs::is_regular_file(tools()));
}

}  // namespace
}  // namespace kestro
