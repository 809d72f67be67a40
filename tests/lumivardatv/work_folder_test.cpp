/*
 * Runs the work-folder functions and the clean-up command against a temporary home, and checks
 * which folder an id leads to, what is replaced or counted, and which paths may be deleted. Tests
 * build real folders under root() with prepare_work_folder, add files or links, then call the
 * functions directly or send a path through the command table with cleanup(). Refusals are judged
 * by the exact error text and by the files that must still be there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lumivardatv/work_folder.h"
#include "mediatools/tool_stubs.h"
#include "support/bridge_harness.h"

namespace kestro::lumivardatv {
// Declared by hand for table_with below; the parameter list has to match the definition, or the
// test does not link.
void register_commands(ipc::CommandTable&);
namespace {

namespace fs = std::filesystem;

class LtvWorkFolder : public ::testing::Test {
 protected:
  LtvWorkFolder() : home_(true) {}
  // Spells out the directory that prepare_work_folder is expected to use; the tests compare its
  // results with this string, so a change of location must be made here too.
  std::string root() const { return home_ / "data/app.kestrolumivarda.uploader/ltv-package"; }
  testing::CallResult cleanup(const std::string& dir) {
    return testing::call(table_, "ltv_cleanup_package", {{"dir", dir}});
  }
  testing::TempDir home_;
  ipc::CommandTable table_ = testing::table_with(register_commands);
};

// ASCII letters, digits, hyphen and underscore survive and other bytes are dropped, not replaced:
// both bytes of the "ã" in "São" vanish, giving "So".
TEST(LtvWorkFolderNames, SanitizedVideoIds) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"42", "42"},
                                                                  {"abc-123_X", "abc-123_X"},
                                                                  {"Formatura São João", "FormaturaSoJoo"},
                                                                  {"../../etc", "etc"},
                                                                  {"a/b\\c:d", "abcd"},
                                                                  {"  ..//  ", ""},
                                                                  {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_video_id(in), out) << in;
}

TEST_F(LtvWorkFolder, PreparingReplacesAnEarlierFolderAndEmptyIdsShareSemId) {
  const fs::path first = prepare_work_folder("abc");
  EXPECT_EQ(first, root() + "/abc");
  testing::write_file(first / "old/segment.ts", "x");
  // The dot and slash are dropped, so this id also becomes "abc" and must empty the folder made
  // above, nested files included.
  const fs::path second = prepare_work_folder("a.b/c");
  EXPECT_EQ(second, first);
  EXPECT_TRUE(fs::is_empty(second));
  // None of these ids keeps a character, so they fall back to one shared folder; preparing one
  // such job replaces the folder of another.
  for (const char* id : {"", "   ", "...", "//", "ééé"}) EXPECT_EQ(prepare_work_folder(id), root() + "/sem-id") << id;
  testing::write_file(root() + "/blocked", "a file in the way");
  EXPECT_EQ(prepare_work_folder("blocked"), root() + "/blocked");  // a file of that name is replaced too
}

TEST_F(LtvWorkFolder, PreparingReportsAFolderThatCannotBeCreated) {
  testing::write_file(root(), "a file where the root belongs");
  try {
    prepare_work_folder("x");
    FAIL() << "no error";
  } catch (const CommandError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Falha ao criar a pasta de trabalho: ", 0), 0u) << e.what();
  }
}

TEST_F(LtvWorkFolder, SizesAndListing) {
  const fs::path dir = prepare_work_folder("v");
  testing::write_file(dir / "720p/playlist.m3u8", std::string(1000, 'p'));
  testing::write_file(dir / "720p/segment_0000.ts", std::string(2000, 's'));
  testing::write_file(dir / "720p/segment_0001.ts", std::string(2000, 's'));
  testing::write_file(dir / "thumbs/poster.jpg", std::string(10, 'j'));
  testing::write_file(dir / "Z.txt", "1");
  fs::create_directories(dir / "empty/inner");
  fs::create_symlink(dir / "720p/playlist.m3u8", dir / "link.m3u8");
  fs::create_symlink(dir / "missing", dir / "dangling");
  EXPECT_EQ(folder_size(dir / "720p"), 5000u);
  // 5000 from 720p, 10 from the poster, 1 from Z.txt and 1000 through link.m3u8; the dangling link
  // and the empty folders add nothing.
  EXPECT_EQ(folder_size(dir), 5000u + 10 + 1 + 1000);  // the file link counts its target
  EXPECT_EQ(folder_size(dir / "absent"), 0u);
  // Sorted by byte value, so "Z.txt" comes before "link.m3u8"; empty folders and the dangling link
  // are left out.
  EXPECT_EQ(list_package_files(dir),
            (std::vector<std::string>{"720p/playlist.m3u8", "720p/segment_0000.ts", "720p/segment_0001.ts", "Z.txt",
                                      "link.m3u8", "thumbs/poster.jpg"}));
}

TEST_F(LtvWorkFolder, CleanupDeletesPackagesInsideTheRoot) {
  const fs::path dir = prepare_work_folder("v1");
  testing::write_file(dir / "720p/playlist.m3u8", "x");
  for (int round = 0; round < 2; ++round) {  // again: nothing left, still null
    const auto r = cleanup(dir.string());
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value, nullptr);
    EXPECT_FALSE(fs::exists(dir));
  }
  prepare_work_folder("v2");
  prepare_work_folder("v3");
  // v2 has no 720p folder, so the dots must be resolved without needing each part to exist.
  const auto via_dots = cleanup(root() + "/v2/./720p/../");
  ASSERT_TRUE(via_dots.ok) << via_dots.error();
  EXPECT_FALSE(fs::exists(root() + "/v2"));
  // The root itself holds every video's folder: it stays, however it is named.
  for (const std::string& dir : {root(), root() + "/", root() + "/.", root() + "/v3/..", root() + "//"}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(cleanup(dir).error(), "Caminho fora da pasta de trabalho.");
  }
  EXPECT_TRUE(fs::exists(root() + "/v3"));
}

TEST_F(LtvWorkFolder, CleanupRefusesEverythingOutsideTheRoot) {
  prepare_work_folder("keep");
  const std::string outside = home_ / "outside";
  testing::write_file(outside + "/victim/data.txt", "precious");
  // This sibling shares the root's text as a prefix, so a bare string comparison would take it for
  // a path inside.
  testing::write_file(root() + "-sibling/data.txt", "precious");
  fs::create_symlink(outside, root() + "/link");
  const std::vector<std::string> refused = {
      outside,
      outside + "/victim",
      root() + "/../../outside",
      root() + "/keep/../../ltv-package-sibling",
      root() + "-sibling",
      root() + "/../ltv-package-sibling/data.txt",
      root() + "/link/victim",  // lexically inside, really outside
      root() + "/link/victim/",
      "keep",  // relative
      "",
      "/",
  };
  for (const auto& dir : refused) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(cleanup(dir).error(), "Caminho fora da pasta de trabalho.");
  }
  EXPECT_EQ(testing::read_file(outside + "/victim/data.txt"), "precious");
  EXPECT_EQ(testing::read_file(root() + "-sibling/data.txt"), "precious");
  EXPECT_TRUE(fs::exists(root() + "/keep"));
  // The link itself lies inside: removing it removes only the link.
  for (const std::string& dir : {root() + "/link", root() + "/link/"}) {
    SCOPED_TRACE(dir);
    fs::remove(root() + "/link");
    fs::create_symlink(outside, root() + "/link");
    ASSERT_TRUE(cleanup(dir).ok);
    // symlink_status looks at the link itself; plain exists would follow it to the outside folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() + "/link")));
    EXPECT_EQ(testing::read_file(outside + "/victim/data.txt"), "precious");
  }
}

}  // namespace
}  // namespace kestro::lumivardatv
