/*
 * Checks invoke keys, the answers for local files and the rule for where the window may navigate.
 * The asset tests build a temporary folder, grant parts of it through an AssetScope and call
 * serve_asset with a path and sometimes a byte range. A 200 answer carries an open file with an
 * offset and a length instead of the bytes, so body_of reads that slice to see what would be
 * streamed. One test changes the served file from a second thread, which has to be stopped and
 * joined before the folder goes away.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <filesystem>
#include <fstream>

#include "shell/protocols.h"
#include "shell/z85.h"
#include "support/bridge_harness.h"

namespace fs = std::filesystem;
using kestro::shell::AssetScope;
using kestro::shell::serve_asset;

// Z85 writes 4 bytes as 5 characters, so the 8 bytes here become 10.
TEST(InvokeKey, Z85MatchesTheReferenceVectorAndKeysDiffer) {
  const std::vector<uint8_t> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(kestro::shell::z85_encode(hello), "HelloWorld");
  EXPECT_EQ(kestro::shell::z85_decode("HelloWorld"), hello);
  const std::string a = kestro::shell::make_invoke_key(), b = kestro::shell::make_invoke_key();
  // A key is 16 bytes, and 16 / 4 * 5 = 20 characters.
  EXPECT_EQ(a.size(), 20u);
  EXPECT_EQ(kestro::shell::z85_decode(a)->size(), 16u);
  EXPECT_NE(a, b);
}

// The bytes an asset answer would stream.
std::string body_of(const kestro::shell::ProtocolAnswer& a) {
  // An answer without a file, such as a refusal, has its bytes in the body.
  if (!a.file) return std::string(a.body.begin(), a.body.end());
  std::string out(a.file->length, '\0');
  // Reads from the answer's offset without moving the descriptor's position, so a range gives just
  // its own slice.
  const ssize_t n = ::pread(a.file->fd, out.data(), out.size(), static_cast<off_t>(a.file->offset));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

TEST(AssetProtocol, ServesOnlyWhatTheScopeAllows) {
  kestro::testing::TempDir dir;
  fs::create_directories(dir / "preview/sub");
  fs::create_directories(dir / "tree/a/b");
  for (const char* f :
       {"preview/x.jpg", "preview/sub/y.jpg", "tree/a/b/z.png", "solo.txt", "beside.txt", "preview/com espaço.jpg"})
    std::ofstream(dir / f) << "data:" << f;
  // This link sits in an allowed folder but leads to a file nobody allowed; the next one crosses
  // from one allowed folder to another and is served. Where the link ends is what counts.
  fs::create_symlink(dir / "beside.txt", dir / "preview/link.jpg");
  fs::create_symlink(dir / "preview/x.jpg", dir / "tree/inside-link.jpg");
  fs::create_directories(dir / "preview/folder.jpg");
  // A plain open for reading would block on this until a writer came, and the test would hang.
  ASSERT_EQ(::mkfifo((dir / "preview/pipe.mp4").c_str(), 0600), 0);
  // Three kinds of grant: a folder's direct files, a whole tree, and a single file. beside.txt
  // lies next to solo.txt and gets nothing from its neighbour's grant.
  AssetScope scope;
  scope.allow_dir(dir / "preview", false);
  scope.allow_dir(dir / "tree", true);
  scope.allow_file(dir / "solo.txt");
  struct Case {
    // The path as a page sends it, percent-encoded: %20 is the space and %C3%A7 the two UTF-8
    // bytes of ç.
    std::string encoded;
    int status;
  };
  const Case cases[] = {
      {dir / "preview/x.jpg", 200},
      {dir / "preview/com%20espa%C3%A7o.jpg", 200},
      {dir / "preview/sub/y.jpg", 403},  // not recursive
      {dir / "tree/a/b/z.png", 200},     // recursive
      {dir / "solo.txt", 200},
      {dir / "beside.txt", 403},
      {dir / "preview/../beside.txt", 403},  // resolved before the check
      {dir / "preview/link.jpg", 403},       // a link out of the folder
      {dir / "tree/inside-link.jpg", 200},   // a link that stays inside
      {dir / "preview/missing.jpg", 404},
      {dir / "preview/pipe.mp4", 403},    // a FIFO: refused without waiting for a writer
      {dir / "preview/folder.jpg", 403},  // only regular files
      {"/dev/zero", 403},
  };
  for (const auto& c : cases) {
    auto a = serve_asset(scope, c.encoded);
    EXPECT_EQ(a.status, c.status) << c.encoded;
    // Refusals carry this header too, and it has to come first in the list.
    EXPECT_EQ(a.headers.front().first, "Access-Control-Allow-Origin");
    EXPECT_EQ(a.file != nullptr, c.status == 200) << c.encoded;
  }
  auto ok = serve_asset(scope, dir / "preview/x.jpg");
  // The file holds plain text, so the type can only come from its name.
  EXPECT_EQ(ok.content_type, "image/jpeg");
  EXPECT_EQ(body_of(ok), "data:preview/x.jpg");
  EXPECT_TRUE(ok.body.empty()) << "the file is streamed, not read into the answer";
}

// A file in the scope swapped for a link to a file outside, over and over, while it is served:
// never a byte from outside.
TEST(AssetProtocol, ASwappedInLinkNeverServesAFileOutsideTheScope) {
  kestro::testing::TempDir dir;
  fs::create_directories(dir / "preview");
  std::ofstream(dir / "secret.txt") << "SECRET";
  std::ofstream(dir / "preview/file.tmp") << "inside";
  AssetScope scope;
  scope.allow_dir(dir / "preview", false);
  // Atomic because the main thread sets it while the swapper reads it.
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // a.jpg is replaced by rename, in turn by a hard link of file.tmp and by a link to the secret.
    const std::string target = dir / "preview/a.jpg", file = dir / "preview/file.tmp";
    const std::string next_file = dir / "preview/file2.tmp", next_link = dir / "preview/link2.tmp";
    const std::string secret = dir / "secret.txt";
    // The turns must alternate. Renaming one hard link over another of the same file does nothing
    // and would leave next_file behind, so the next link call would fail.
    for (bool as_link = false; !stop; as_link = !as_link) {
      if (as_link) {
        ::symlink(secret.c_str(), next_link.c_str());
        ::rename(next_link.c_str(), target.c_str());
      } else {
        ::link(file.c_str(), next_file.c_str());
        ::rename(next_file.c_str(), target.c_str());
      }
    }
  });
  int served = 0, leaked = 0;
  for (int i = 0; i < 3000; ++i) {
    auto a = serve_asset(scope, dir / "preview/a.jpg");
    // Other answers are expected: 404 before the swapper's first rename, a refusal when the link
    // is in place.
    if (a.status != 200) continue;
    ++served;
    // Anything but the exact inside text counts, a failed or short read too.
    if (body_of(a) != "inside") ++leaked;
  }
  // Set before join, which would otherwise wait forever. The loop above uses no ASSERT, as leaving
  // the test with the thread still running would end the whole process.
  stop = true;
  swapper.join();
  EXPECT_EQ(leaked, 0) << "of " << served << " answers";
}

// The file has 10 bytes, so the last valid position is 9. An end past it is cut back, 8-100 giving
// 8-9, and a suffix counts from the end, -3 giving 10 - 3 = 7 to 9. A start at 10 or beyond cannot
// be met, even one too large for 64 bits.
TEST(AssetProtocol, AnswersByteRanges) {
  kestro::testing::TempDir dir;
  { std::ofstream(dir / "v.mp4") << "0123456789"; }
  { std::ofstream(dir / "empty.mp4"); }
  AssetScope scope;
  scope.allow_file(dir / "v.mp4");
  scope.allow_file(dir / "empty.mp4");
  struct Case {
    const char* range;
    int status;
    const char* body;
    const char* content_range;  // nullptr: none
  };
  const Case cases[] = {
      {"", 200, "0123456789", nullptr},
      {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
      {"bytes=0-", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"Bytes= 1-1 ", 206, "1", "bytes 1-1/10"},
      {"bytes=0-99999999999999999999999", 206, "0123456789", "bytes 0-9/10"},
      // Malformed: the whole file.
      {"bytes=abc-def", 200, "0123456789", nullptr},
      {"bytes=0x10-0x20", 200, "0123456789", nullptr},
      {"bytes=--5", 200, "0123456789", nullptr},
      {"bytes=-", 200, "0123456789", nullptr},
      {"bytes=5-2", 200, "0123456789", nullptr},
      {"bytes=+1-2", 200, "0123456789", nullptr},
      {"bytes=1-2,4-5", 200, "0123456789", nullptr},
      {"items=1-2", 200, "0123456789", nullptr},
      {"bytes 1-2", 200, "0123456789", nullptr},
      // Unsatisfiable.
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=20-30", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      {"bytes=99999999999999999999999-", 416, "", "bytes */10"},
  };
  for (const auto& c : cases) {
    auto a = serve_asset(scope, dir / "v.mp4", c.range);
    EXPECT_EQ(a.status, c.status) << c.range;
    EXPECT_EQ(body_of(a), c.body) << c.range;
    // Stays empty when the header is absent, which is what a null expectation is compared with.
    std::string content_range;
    for (const auto& [k, v] : a.headers)
      if (k == "Content-Range") content_range = v;
    EXPECT_EQ(content_range, c.content_range ? c.content_range : "") << c.range;
  }
  EXPECT_EQ(serve_asset(scope, dir / "empty.mp4").status, 200);
  // An empty file has no byte 0, so even the widest range is refused, while a request without a
  // range still succeeds.
  EXPECT_EQ(serve_asset(scope, dir / "empty.mp4", "bytes=0-").status, 416);
}

TEST(Navigation, OnlyOurPageAfterTheFirstCommit) {
  using kestro::shell::navigation_allowed;
  // Apart from about:blank, the answer must not depend on whether a page was already committed.
  for (bool committed : {false, true}) {
    EXPECT_TRUE(navigation_allowed("app://localhost/", committed));
    EXPECT_TRUE(navigation_allowed("app://localhost/index.html?view=settings", committed));
    for (const char* other : {"https://evil.test/", "app://evil/", "app://localhost.evil.test/", "data:text/html,x",
                              "asset://localhost/etc/passwd", "file:///etc/passwd", "about:srcdoc", ""})
      EXPECT_FALSE(navigation_allowed(other, committed)) << other;
  }
  // The blank page is allowed only until the first commit.
  EXPECT_TRUE(navigation_allowed("about:blank", false));
  EXPECT_FALSE(navigation_allowed("about:blank", true)) << "a meta refresh to about:blank after the page loaded";
}
