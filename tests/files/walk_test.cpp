// Image sets and folder walks: names, depth clamps, skipped folders, caps and result order.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "app/modules.h"
#include "files/folder_walk.h"
#include "files/image_sets.h"
#include "support/bridge_harness.h"

namespace kestro::files {
namespace {

using kestro::testing::call;
using kestro::testing::TempDir;

// Built on first use and shared by the tests of this file. The unnamed namespace keeps it apart
// from functions of the same name elsewhere.
const ipc::CommandTable& table() {
  static const ipc::CommandTable t = kestro::testing::table_with(register_commands);
  return t;
}

// Creates the file (and its folders) with size bytes.
void touch(const std::string& path, size_t size = 0) {
  // Makes each parent in turn: for /tmp/a/b.jpg that is /tmp, then /tmp/a. The search starts at 1
  // to pass over the leading slash, and mkdir's failure on folders that already exist is ignored
  // on purpose.
  for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1))
    ::mkdir(path.substr(0, i).c_str(), 0755);
  // Opening truncates, so touching a path again leaves a file of the new size.
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Creates an empty file (quicker than a stream when thousands are needed).
void create_empty(const std::string& path) {
  // Parent folders are not made here, so the caller must have them ready. Without O_TRUNC or
  // O_EXCL, a file that already exists is opened and left as it is.
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  // A fatal assertion in a helper returns from the helper alone; the test that called it goes on,
  // marked as failed.
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

std::vector<std::string> strings(const json& j) {
  std::vector<std::string> out;
  for (const auto& e : j) out.push_back(e.get<std::string>());
  return out;
}

// Keeps the order of the answer, which the tests below check along with the content.
std::vector<std::string> paths_of(const json& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.push_back(m["path"].get<std::string>());
  return out;
}

// A null max_depth leaves the argument out altogether, so the command applies its own default
// depth.
json find(const std::vector<std::string>& dirs, const std::vector<std::string>& stems, json max_depth = nullptr) {
  json args = {{"dirs", dirs}, {"stems", stems}};
  if (!max_depth.is_null()) args["maxDepth"] = max_depth;
  auto r = call(table(), "find_images_by_stems", args);
  EXPECT_TRUE(r.ok) << r.error();
  return r.value;
}

// ----------------------------------------------------------------------------------------

TEST(FilesNames, ExtensionStemAndSets) {
  // The extension is cut at the last dot with its case kept. nullopt means there is none, as in
  // ".jpg", where the only dot leads the name, while "photo." has an empty one. The sets compare
  // in lower case by Unicode rules, which is why KELVIN SIGN + "dc" counts as kdc.
  struct Case {
    std::string name;
    std::optional<std::string> ext;
    std::string stem;
    bool image, raw;
  } cases[] = {
      {"IMG_0001.CR2", "CR2", "IMG_0001", true, true},
      {"foto.JPEG", "JPEG", "foto", true, false},
      {"a.b.jpg", "jpg", "a.b", true, false},
      {".jpg", std::nullopt, ".jpg", false, false},
      {"..", std::nullopt, "..", false, false},
      {"semponto", std::nullopt, "semponto", false, false},
      {"photo.", "", "photo", false, false},
      {"foto.gif", "gif", "foto", false, false},
      {"foto. jpg", " jpg", "foto", false, false},
      {"foto.heic", "heic", "foto", true, false},
      {"x.3FR", "3FR", "x", true, true},
      {"x.\xE2\x84\xAA"
       "dc",
       "\xE2\x84\xAA"
       "dc",
       "x", true, true},  // KELVIN SIGN lower-cases to k
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_extension(c.name), c.ext) << c.name;
    EXPECT_EQ(name_stem(c.name), c.stem) << c.name;
    // The sets are asked only when there is an extension; a name without one is neither an image
    // nor raw.
    const bool image = c.ext && is_image_ext(*c.ext);
    const bool raw = c.ext && is_raw_ext(*c.ext);
    EXPECT_EQ(image, c.image) << c.name;
    EXPECT_EQ(raw, c.raw) << c.name;
    // Only the last part of the path counts, so the result must agree with that for the bare name.
    EXPECT_EQ(path_is_raw("/pasta/" + c.name), c.raw) << c.name;
  }
  // Bytes that are not valid UTF-8 give no extension, and in the next check no stem, instead of a
  // damaged string.
  EXPECT_FALSE(name_extension("x.\xff\xfe").has_value());
  EXPECT_FALSE(name_stem("\xff.jpg").has_value());
  // Each raw extension must be in the image set as well; a search that keeps images would
  // otherwise lose raw files.
  for (auto raw : {"dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "rw2", "orf", "pef",
                   "srw", "mrw", "dcr", "kdc", "x3f", "erf", "mef", "mos", "iiq", "3fr", "fff", "rwl"}) {
    EXPECT_TRUE(is_raw_ext(raw)) << raw;
    EXPECT_TRUE(is_image_ext(raw)) << raw;
  }
  for (auto plain : {"jpg", "jpeg", "png", "webp", "tif", "tiff", "bmp", "heic"}) {
    EXPECT_TRUE(is_image_ext(plain)) << plain;
    EXPECT_FALSE(is_raw_ext(plain)) << plain;
  }
}

TEST(FilesNames, SkippedFolders) {
  // A folder is skipped when its name starts with a dot or ends in ".lrdata" in any case. The dot
  // is part of the ending, so "lrdata" and "_lrdata" are walked, and so is "a.lrdata.old", where
  // it is not at the end.
  struct Case {
    std::string name;
    bool skipped;
  } cases[] = {
      {".git", true},
      {".", true},
      {"Catalogo Previews.lrdata", true},
      {"X.LRDATA", true},
      {"X.LrData", true},
      {"lrdata", false},
      {"Fotos", false},
      {"a.lrdata.old", false},
      {"_lrdata", false},
      {"Ação.lrdata", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_skipped_folder(c.name), c.skipped) << c.name;
}

// ----------------------------------------------------------------------------------------

TEST(FilesStemSearch, MatchesAnyCaseAndReportsTheRecord) {
  TempDir dir;
  touch(dir / "t/IMG_0001.CR2", 25);
  // Differs from the file above only in case, so this test needs a file system that tells the two
  // apart.
  touch(dir / "t/img_0001.cr2", 3);
  touch(dir / "t/foto.JPEG", 7);
  touch(dir / "t/foto.gif", 1);
  touch(dir / "t/.jpg");
  touch(dir / "t/Ação.Jpg", 2);
  touch(dir / "t/outra.jpg");
  // Stems match whatever their case, accented letters included. The empty stem must match nothing,
  // not even ".jpg", whose stem is the whole name.
  const json r = find({dir / "t"}, {"IMG_0001", "FOTO", "ação", ""});
  // stem and ext come back in lower case, while path keeps the spelling on disk. The order is by
  // bytes, A, I, f, i, so capitals come before small letters.
  const json expected = json::parse(R"([
    {"path": "T/Ação.Jpg", "stem": "ação", "ext": "jpg", "isRaw": false, "size": 2},
    {"path": "T/IMG_0001.CR2", "stem": "img_0001", "ext": "cr2", "isRaw": true, "size": 25},
    {"path": "T/foto.JPEG", "stem": "foto", "ext": "jpeg", "isRaw": false, "size": 7},
    {"path": "T/img_0001.cr2", "stem": "img_0001", "ext": "cr2", "isRaw": true, "size": 3}
  ])");
  ASSERT_EQ(r.size(), expected.size()) << r.dump();
  for (size_t i = 0; i < r.size(); ++i) {
    json e = expected[i];
    std::string p = e["path"];
    // The leading "T" stands for the test's folder, which is not known until run time; substr(1)
    // removes it.
    e["path"] = dir.path() + "/t" + p.substr(1);
    EXPECT_EQ(r[i].dump(), e.dump());  // key order is part of the answer
  }
}

TEST(FilesStemSearch, DepthIsClamped) {
  TempDir dir;
  // alvo.jpg at levels 1 to 14 (level 1 is the given folder).
  std::string folder = dir / "raiz";
  // Each round adds one file and goes one folder deeper. Going to 14 puts two levels beyond the
  // largest depth allowed, so a missing clamp would show.
  for (int level = 1; level <= 14; ++level) {
    touch(folder + "/alvo.jpg");
    folder += "/n" + std::to_string(level + 1);
  }
  // No depth means 6, 0 is raised to 1, and 13 or 100 is lowered to 12.
  struct Case {
    json max_depth;
    size_t levels;
  } cases[] = {{nullptr, 6}, {0u, 1}, {1u, 1}, {2u, 2}, {6u, 6}, {12u, 12}, {13u, 12}, {100u, 12}};
  // There is one match per level, so the number of matches is the depth that was walked.
  for (const auto& c : cases) EXPECT_EQ(find({dir / "raiz"}, {"alvo"}, c.max_depth).size(), c.levels) << c.max_depth;
}

TEST(FilesStemSearch, SkipsHiddenAndCatalogueFoldersButReadsThemWhenGiven) {
  TempDir dir;
  touch(dir / "r/a.jpg");
  touch(dir / "r/.oculta/a.jpg");
  touch(dir / "r/Cat Previews.LRDATA/a.jpg");
  touch(dir / "r/sub/a.jpg");
  // Only r and sub are read: the skip rule applies to folders met during the walk. Given by name,
  // as in the next check, the same two folders are read.
  EXPECT_EQ(paths_of(find({dir / "r"}, {"a"})), (std::vector<std::string>{dir / "r/a.jpg", dir / "r/sub/a.jpg"}));
  EXPECT_EQ(paths_of(find({dir / "r/.oculta", dir / "r/Cat Previews.LRDATA"}, {"a"})),
            (std::vector<std::string>{dir / "r/.oculta/a.jpg", dir / "r/Cat Previews.LRDATA/a.jpg"}));
}

TEST(FilesStemSearch, DirsAreWalkedAsGivenAndSortedByBytes) {
  TempDir dir;
  touch(dir / "f/B.jpg");
  touch(dir / "f/a.jpg");
  touch(dir / "f/a.png");
  touch(dir / "f/sub/a.dng");
  touch(dir / "g/a.jpg");
  // A missing folder and a file given as a folder are skipped; "f" and "f/" are the same folder
  // spelled twice (no second slash is added): every match twice, side by side after the sort.
  const json r = find({dir / "nada", dir / "f/a.jpg", dir / "g", dir / "f", dir / "f/"}, {"a", "b"});
  // g was given before f and still comes last: the sort runs over all matches together, not folder
  // by folder. B.jpg comes before a.jpg because capitals have smaller byte values.
  EXPECT_EQ(paths_of(r), (std::vector<std::string>{dir / "f/B.jpg", dir / "f/B.jpg", dir / "f/a.jpg", dir / "f/a.jpg",
                                                   dir / "f/a.png", dir / "f/a.png", dir / "f/sub/a.dng",
                                                   dir / "f/sub/a.dng", dir / "g/a.jpg"}))
      << r.dump();
  // Twice the same folder: every match twice, side by side.
  EXPECT_EQ(paths_of(find({dir / "g", dir / "g"}, {"a"})),
            (std::vector<std::string>{dir / "g/a.jpg", dir / "g/a.jpg"}));
}

// With nothing to look for, or nowhere to look, the answer is an empty list and not null. The
// first call points at a folder that does hold an image.
TEST(FilesStemSearch, EmptyStemsAnswerAtOnce) {
  TempDir dir;
  touch(dir / "a.jpg");
  EXPECT_EQ(find({dir.path()}, {}), json::array());
  EXPECT_EQ(find({}, {"a"}), json::array());
}

TEST(FilesStemSearch, StopsAtTwentyThousandMatches) {
  TempDir dir;
  // 21 folders x 1000 files, each stem present in every folder: 21,000 possible matches.
  std::vector<std::string> stems;
  // x1000 to x1999.
  for (int i = 0; i < 1000; ++i) stems.push_back("x" + std::to_string(1000 + i));
  for (int f = 0; f < 21; ++f) {
    const std::string folder = dir / ("p/d" + std::to_string(10 + f));
    // touch makes the folder, which create_empty cannot do. The loop below then opens x1000.jpg
    // again without changing it.
    touch(folder + "/x1000.jpg");
    for (const auto& s : stems) create_empty(folder + "/" + s + ".jpg");
  }
  const json r = find({dir / "p"}, stems);
  // The walk could yield 21,000, so reaching exactly the cap shows that it was cut.
  ASSERT_EQ(r.size(), kMaxStemMatches);
  const auto paths = paths_of(r);
  // The order must hold for a shortened answer too. Which matches were kept is left open.
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
}

TEST(FilesStemSearch, ArgumentsAreCheckedByTheBridge) {
  auto r = call(table(), "find_images_by_stems", {{"dirs", "nao-lista"}, {"stems", json::array()}});
  EXPECT_EQ(r.error().rfind("invalid args `dirs` for command `find_images_by_stems`", 0), 0u) << r.error();
  // A negative depth is refused as an argument, whereas 0 is accepted and raised to 1. The two
  // lists are valid here, so maxDepth is the only thing to complain about.
  r = call(table(), "find_images_by_stems", {{"dirs", json::array()}, {"stems", json::array()}, {"maxDepth", -1}});
  EXPECT_EQ(r.error().rfind("invalid args `maxDepth` for command `find_images_by_stems`", 0), 0u) << r.error();
}

// ----------------------------------------------------------------------------------------

std::vector<std::string> expand(const std::vector<std::string>& paths, const std::vector<std::string>& exts) {
  auto r = call(table(), "expand_dropped_paths", {{"paths", paths}, {"exts", exts}});
  EXPECT_TRUE(r.ok) << r.error();
  return strings(r.value);
}

TEST(FilesDroppedPaths, WantedExtensionsAndDotNames) {
  TempDir dir;
  for (auto n : {"a.jpg", "B.Jpg", "c.PNG", "d.gif", "e.tif", "._a.jpg", ".jpg", "semext"})
    touch(dir / ("f/" + std::string(n)));
  // Leading dots in a wanted extension are ignored and so is case: ".JPG" and "..jpg" both mean
  // jpg. Blanks are not trimmed, so " jpg" finds nothing, and an empty list wants nothing. Inside
  // a folder, ._a.jpg and .jpg are left out.
  struct Case {
    std::vector<std::string> exts;
    std::vector<std::string> names;
  } cases[] = {
      {{".JPG", "png"}, {"B.Jpg", "a.jpg", "c.PNG"}},
      {{"..jpg"}, {"B.Jpg", "a.jpg"}},
      {{"gif"}, {"d.gif"}},
      {{}, {}},
      {{" jpg"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected;
    for (const auto& n : c.names) expected.push_back(dir / ("f/" + n));
    EXPECT_EQ(expand({dir / "f"}, c.exts), expected) << c.exts.size();
  }
  // Dropped by itself, a "."-name is kept; unwanted, missing and special paths are dropped.
  EXPECT_EQ(expand({dir / "f/._a.jpg", dir / "f/d.gif", dir / "nada.jpg", "/dev/null", ""}, {"jpg"}),
            std::vector<std::string>{dir / "f/._a.jpg"});
}

TEST(FilesDroppedPaths, OrderDepthSkippedFoldersAndDuplicates) {
  TempDir dir;
  touch(dir / "f/z.jpg");
  touch(dir / "f/A.jpg");
  touch(dir / "f/b/2.jpg");
  touch(dir / "f/B/1.jpg");
  touch(dir / "f/.h/x.jpg");
  touch(dir / "f/L.lrdata/x.jpg");
  touch(dir / ".h2/y.jpg");
  // f is level 1 and f/b level 2, so the loop starts at 3 and puts a file at each level down to
  // 13, one below the limit.
  std::string deep = dir / "f/b";
  for (int level = 3; level <= 13; ++level) {
    deep += "/n";
    touch(deep + "/d" + std::to_string(level) + ".jpg");
  }
  // z.jpg is dropped by itself first and keeps that place; meeting it again inside f adds nothing,
  // nor does the second f.
  const auto r = expand({dir / "f/z.jpg", dir / "f", dir / "f", dir / ".h2"}, {"jpg"});
  std::vector<std::string> expected = {dir / "f/z.jpg", dir / "f/A.jpg", dir / "f/B/1.jpg", dir / "f/b/2.jpg"};
  // Starts again from f/b to spell the same chain of folders for the expected list.
  deep = dir / "f/b";
  for (int level = 3; level <= 12; ++level) {  // the dropped folder is level 1 of 12
    deep += "/n";
    expected.push_back(deep + "/d" + std::to_string(level) + ".jpg");
  }
  expected.push_back(dir / ".h2/y.jpg");  // a dropped folder is walked whatever its name
  // The whole list is compared, so the order of the drop, the order inside the folder, the depth
  // limit and the removal of duplicates are checked together.
  EXPECT_EQ(r, expected);
  // Spelling differs: two entries.
  EXPECT_EQ(expand({dir / "f/z.jpg", dir / "f//z.jpg"}, {"jpg"}).size(), 2u);
}

TEST(FilesDroppedPaths, StopsAtFiftyThousandPaths) {
  TempDir dir;
  ::mkdir((dir / "muitos").c_str(), 0755);
  ::mkdir((dir / "muitos/sub").c_str(), 0755);
  // f100000 to f159999: with six digits throughout, byte order is the same as number order.
  for (int i = 0; i < 60000; ++i) create_empty(dir / ("muitos/f" + std::to_string(100000 + i) + ".jpg"));
  // This file and solto.jpg come after the cap has been reached, so neither may appear.
  create_empty(dir / "muitos/sub/a.jpg");
  create_empty(dir / "solto.jpg");
  const auto r = expand({dir / "muitos", dir / "solto.jpg"}, {"jpg"});
  ASSERT_EQ(r.size(), kMaxDroppedPaths);
  EXPECT_EQ(r.front(), dir / "muitos/f100000.jpg");
  // 100000 + 49,999: the paths kept are the first 50,000 by name, not whichever the file system
  // happened to list first.
  EXPECT_EQ(r.back(), dir / "muitos/f149999.jpg");
}

// ----------------------------------------------------------------------------------------

TEST(FilesDirListing, ListsImageFilesSortedByBytes) {
  TempDir dir;
  // Unlike the expansion of a dropped folder, this listing keeps a name that starts with a dot,
  // such as .d.png.
  for (auto n : {"a.jpg", "B.jpg", "c.NEF", ".d.png", "e.gif", "f.txt", "g.heic"}) touch(dir / ("f/" + std::string(n)));
  ::mkdir((dir / "f/pasta.jpg").c_str(), 0755);
  // Must be missing from the answer, because the listing does not go into subfolders.
  touch(dir / "f/sub/h.jpg");
  // A link to an image is listed under its own name, not its target's. The next link leads nowhere
  // and is left out.
  ASSERT_EQ(0, ::symlink((dir / "f/a.jpg").c_str(), (dir / "f/link.jpg").c_str()));
  ASSERT_EQ(0, ::symlink((dir / "nada").c_str(), (dir / "f/quebrado.jpg").c_str()));
  auto r = call(table(), "list_dir_images", {{"path", dir / "f"}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(strings(r.value), (std::vector<std::string>{dir / "f/.d.png", dir / "f/B.jpg", dir / "f/a.jpg",
                                                        dir / "f/c.NEF", dir / "f/g.heic", dir / "f/link.jpg"}));
}

TEST(FilesDirListing, UnreadableFolderAnswersWithTheSystemText) {
  TempDir dir;
  touch(dir / "a.jpg");
  // The two failures must stay distinguishable: errno 2 for a missing folder, errno 20 for a path
  // that is a file.
  struct Case {
    std::string path, message;
  } cases[] = {
      {dir / "nada", "Não foi possível ler a pasta: No such file or directory (os error 2)"},
      {dir / "a.jpg", "Não foi possível ler a pasta: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(table(), "list_dir_images", {{"path", c.path}}).error(), c.message);
}

}  // namespace
}  // namespace kestro::files
