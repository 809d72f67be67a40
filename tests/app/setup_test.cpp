/*
 * Tests the preparation of the preview cache at startup. One test fills a temporary folder with
 * files of chosen ages and checks which survive the cleaning; the other lets the folder be created
 * and checks which files the asset scope then opens. That scope is global state, so the second
 * test clears it at the end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/setup.h"
#include "shell/asset_scope.h"
#include "base/paths.h"
#include "support/bridge_harness.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Sets a file's last-write time to now - age (negative age: in the future).
void age_file(const fs::path& p, fs::file_time_type now, nanoseconds age) {
  fs::last_write_time(p, now - age);
}

// One fixed time serves both for setting ages and for cleaning, so the limit can be tested
// exactly: 604800 s (7 days) stays, 100 ns more goes. The .part suffix is case-sensitive and needs
// a name before it.
TEST(SetupPreviewCache, DeletesPartFilesAndFilesOlderThanSevenDays) {
  kestro::testing::TempDir dir;
  const fs::path d = dir.path();
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    const char* name;
    nanoseconds age;
    bool stays;
  };
  const Case cases[] = {
      {"fresh.part", minutes(1), false},     {"FRESH.PART", minutes(1), true},
      {".part", minutes(1), true},           {"old.part.jpg", hours(24 * 8), false},
      {"exact.jpg", seconds(604800), true},  {"one-tick-older.jpg", seconds(604800) + nanoseconds(100), false},
      {"future.jpg", -hours(24 * 30), true}, {"recent.jpg", hours(24 * 6), true},
  };
  for (const auto& c : cases) {
    std::ofstream(d / c.name) << "x";
    age_file(d / c.name, now, c.age);
  }
  fs::create_directory(d / "old-folder");
  age_file(d / "old-folder", now, hours(24 * 30));
  kestro::app::clean_preview_cache(d, now);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(d / c.name), c.stays) << c.name;
  EXPECT_TRUE(fs::exists(d / "old-folder"));
}

TEST(SetupPreviewCache, CreatesTheFolderAndOpensOnlyItsDirectFiles) {
  kestro::testing::TempDir home(true);
  const fs::path preview = kestro::base::preview_cache_dir();
  // Must be absent first, or the later check would not prove who created it.
  ASSERT_FALSE(fs::exists(preview));
  kestro::app::prepare_preview_cache();
  ASSERT_TRUE(fs::is_directory(preview));
  fs::create_directory(preview / "sub");
  std::ofstream(preview / "a.jpg") << "x";
  std::ofstream(preview / "sub/b.jpg") << "x";
  auto& scope = kestro::shell::AssetScope::global();
  EXPECT_TRUE(scope.is_allowed(fs::canonical(preview / "a.jpg")));
  EXPECT_FALSE(scope.is_allowed(fs::canonical(preview / "sub/b.jpg")));
  scope.clear();
}

}  // namespace
