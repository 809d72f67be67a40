#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/protocols.h"
#include "shell/z85.h"
#include "support/bridge_harness.h"

namespace fs = std::filesystem;
using kestro::common::AssetScope;
using kestro::shell::serve_asset;

TEST(InvokeKey, Z85MatchesTheReferenceVectorAndKeysDiffer) {
  const std::vector<uint8_t> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(kestro::shell::z85_encode(hello), "HelloWorld");
  EXPECT_EQ(kestro::shell::z85_decode("HelloWorld"), hello);
  const std::string a = kestro::shell::make_invoke_key(), b = kestro::shell::make_invoke_key();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_EQ(kestro::shell::z85_decode(a)->size(), 16u);
  EXPECT_NE(a, b);
}

TEST(AssetProtocol, ServesOnlyWhatTheScopeAllows) {
  kestro::testing::TempDir dir;
  fs::create_directories(dir / "preview/sub");
  fs::create_directories(dir / "tree/a/b");
  for (const char* f : {"preview/x.jpg", "preview/sub/y.jpg", "tree/a/b/z.png", "solo.txt", "beside.txt", "preview/com espaço.jpg"})
    std::ofstream(dir / f) << "data:" << f;
  fs::create_symlink(dir / "beside.txt", dir / "preview/link.jpg");
  AssetScope scope;
  scope.allow_dir(dir / "preview", false);
  scope.allow_dir(dir / "tree", true);
  scope.allow_file(dir / "solo.txt");
  struct Case {
    std::string encoded;
    int status;
  };
  const Case cases[] = {
      {dir / "preview/x.jpg", 200},
      {dir / "preview/com%20espa%C3%A7o.jpg", 200},
      {dir / "preview/sub/y.jpg", 403},        // not recursive
      {dir / "tree/a/b/z.png", 200},           // recursive
      {dir / "solo.txt", 200},
      {dir / "beside.txt", 403},
      {dir / "preview/../beside.txt", 403},    // resolved before the check
      {dir / "preview/link.jpg", 403},         // a link out of the folder
      {dir / "preview/missing.jpg", 404},
  };
  for (const auto& c : cases) {
    auto a = serve_asset(scope, c.encoded);
    EXPECT_EQ(a.status, c.status) << c.encoded;
    EXPECT_EQ(a.headers.front().first, "Access-Control-Allow-Origin");
  }
  auto ok = serve_asset(scope, dir / "preview/x.jpg");
  EXPECT_EQ(ok.content_type, "image/jpeg");
  EXPECT_EQ(std::string(ok.body.begin(), ok.body.end()), "data:preview/x.jpg");
}

TEST(AssetProtocol, AnswersByteRanges) {
  kestro::testing::TempDir dir;
  { std::ofstream(dir / "v.mp4") << "0123456789"; }
  AssetScope scope;
  scope.allow_file(dir / "v.mp4");
  auto a = serve_asset(scope, dir / "v.mp4", "bytes=2-5");
  EXPECT_EQ(a.status, 206);
  EXPECT_EQ(std::string(a.body.begin(), a.body.end()), "2345");
  auto tail = serve_asset(scope, dir / "v.mp4", "bytes=-3");
  EXPECT_EQ(std::string(tail.body.begin(), tail.body.end()), "789");
  EXPECT_EQ(serve_asset(scope, dir / "v.mp4", "bytes=20-").status, 416);
}
