// download_image and the preview cache, through the command bridge.
#include "downloads/preview_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/asset_scope.h"
#include "base/paths.h"
#include "base/text_utils.h"
#include "downloads/download_env.h"

namespace kestro::downloads {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
namespace fs = std::filesystem;

// Passing an error code makes a folder that doesn't exist yet read as empty instead of throwing.
// The names are sorted because directory iteration has no defined order.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Reads raw bytes. A path that can't be opened reads as empty, so a missing cache file fails the
// comparison instead of throwing.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The cache name is a hash of host and path, then a dot and an extension taken from the last path
// segment that isn't empty.
TEST(DownloadPreviewNames, HashOfHostAndPathWithTheExtensionRules) {
  struct Case {
    const char* url;
    const char* ext;
  };
  // The extension keeps its case and may have up to 8 ASCII letters or digits: "abcdefgh" is kept,
  // while "abcdefghi", with 9, becomes jpg. So do names with no dot or only a leading one, and
  // extensions holding "%20" or an accented letter. "foto." is the exception: it keeps an empty
  // extension, so its cache name ends in the dot.
  for (const Case& c : {Case{"https://h.test/a/IMG_001.JPG", "JPG"}, Case{"https://h.test/a/IMG_001.JPG/", "JPG"},
                        Case{"https://h.test/foto.jpeg?x=1", "jpeg"}, Case{"https://h.test/foto", "jpg"},
                        Case{"https://h.test/.hidden", "jpg"}, Case{"https://h.test/", "jpg"},
                        Case{"https://h.test/a.abcdefghi", "jpg"}, Case{"https://h.test/a.abcdefgh", "abcdefgh"},
                        Case{"https://h.test/a.j%20g", "jpg"}, Case{"https://h.test/a.j\xc3\xa9", "jpg"},
                        Case{"https://h.test/foto.", ""}, Case{"https://h.test/a.b.webp", "webp"}}) {
    auto u = http::parse_url(c.url);
    ASSERT_TRUE(u) << c.url;
    // The hash covers the whole path, so "IMG_001.JPG" and "IMG_001.JPG/" share an extension but
    // are cached under different names.
    EXPECT_EQ(preview_file_name(*u), base::djb2_hex(u->host + u->path) + "." + c.ext) << c.url;
  }
  // Scheme, port, user, query and fragment are not part of the key.
  auto a = http::parse_url("https://u:p@H.test:8443/x/y.png?q=1#f");
  auto b = http::parse_url("https://h.test/x/y.png");
  // The first URL's host was lowercased by parsing, which is why "H.test" and "h.test" give the
  // same key.
  EXPECT_EQ(preview_file_name(*a), preview_file_name(*b));
  // Host and path are joined with nothing between them, as the path brings its own leading slash.
  EXPECT_EQ(preview_file_name(*b), base::djb2_hex("h.test/x/y.png") + ".png");
}

// Follows one image from its first download to a repeat answered from disk, then shows that a
// cached image doesn't get round the host check.
TEST(DownloadPreview, DownloadsOnceThenAnswersFromTheCache) {
  DownloadEnv env;
  env.server.script("/g/IMG_7.JPG", {Reply::generated(300000)});
  auto window = std::make_shared<testing::FakeWindow>();
  auto r = testing::call(env.table, "download_image",
                         {{"url", env.url("/g/IMG_7.JPG?v=1")}, {"onProgress", "__CHANNEL__:3"}}, window);
  ASSERT_TRUE(r.ok) << r.error();
  const fs::path dir = base::preview_cache_dir();
  // The expected key is written out by hand: the server's port and "?v=1" are missing from the
  // hashed text, and the extension keeps its capitals.
  const fs::path file = dir / (base::djb2_hex("fotos.kestrolumivarda.app/g/IMG_7.JPG") + ".JPG");
  EXPECT_EQ(r.value.dump(), json({{"path", file.string()}, {"bytes", 300000}}).dump());
  EXPECT_EQ(slurp(file), testing::generated_body(300000));
  // The folder holds just the finished image, so whatever name was used during the download is
  // gone.
  EXPECT_EQ(folder_names(dir), std::vector<std::string>{file.filename().string()});
  // The saved image must lie within the asset scope. The check uses the canonical path, in which
  // symbolic links are resolved.
  EXPECT_TRUE(shell::AssetScope::global().is_allowed(fs::canonical(file)));

  // With Content-Length: the record of the completing chunk, then the last record with speed 0.
  auto progress = window->records(3);
  // How many records come before the last two depends on timing, so only those two are fixed. The
  // ASSERT also protects the index size() - 2 below.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back().dump(), json({{"downloaded", 300000}, {"total", 300000}, {"speed", 0.0}}).dump());
  const json& completing = progress[progress.size() - 2];
  EXPECT_EQ(completing["downloaded"], 300000);
  EXPECT_EQ(completing["total"], 300000);
  // The measured speed differs from run to run, so only its type is checked. In the last record it
  // is a fixed 0.
  EXPECT_TRUE(completing["speed"].is_number_float());

  // Same host and path, other query and port: no request, no progress, the size on disk.
  { std::ofstream(file, std::ios::app) << "++"; }
  auto again = testing::call(
      env.table, "download_image",
      {{"url", "https://fotos.kestrolumivarda.app/g/IMG_7.JPG?v=2"}, {"onProgress", "__CHANNEL__:4"}}, window);
  ASSERT_TRUE(again.ok) << again.error();
  EXPECT_EQ(again.value["path"], file.string());
  // Two bytes were appended to the cached file, so 300002 shows that the size is read from disk
  // and that the content is not compared with the first download.
  EXPECT_EQ(again.value["bytes"], 300002);
  EXPECT_EQ(env.server.count("/g/IMG_7.JPG"), 1u);
  EXPECT_TRUE(window->records(4).empty());

  // Outside the list: refused even though the same key is cached.
  auto refused =
      testing::call(env.table, "download_image",
                    {{"url", "http://fotos.kestrolumivarda.app/g/IMG_7.JPG"}, {"onProgress", "__CHANNEL__:5"}});
  // The scheme is not part of the key, so this URL would find the cached file. The refusal
  // therefore depends on checking the URL before looking in the cache.
  EXPECT_EQ(refused.error(), "O domínio informado não é permitido para download.");
}

// Without an announced length the total isn't known until the body ends, so the records carry 0
// until the last one gives the real size.
TEST(DownloadPreview, ProgressWithoutLengthReportsTotalZeroUntilTheEnd) {
  DownloadEnv env;
  DownloadSettings s = *download_settings();
  s.preview_progress_interval = 0ms;  // a record per chunk
  ScopedDownloadSettings scope(s);
  env.server.script("/c.png", {Reply::generated(600000, true)});
  auto window = std::make_shared<testing::FakeWindow>();
  auto r =
      testing::call(env.table, "download_image", {{"url", env.url("/c.png")}, {"onProgress", "__CHANNEL__:1"}}, window);
  ASSERT_TRUE(r.ok) << r.error();
  auto progress = window->records(1);
  // At least two records sent during the download plus the last one, which gives the loop below
  // something to compare.
  ASSERT_GE(progress.size(), 3u);
  uint64_t previous = 0;
  // Stops before the last record, which repeats the final count and has a real total. The earlier
  // ones must grow strictly, so no record may be sent without new bytes.
  for (size_t i = 0; i + 1 < progress.size(); ++i) {
    EXPECT_EQ(progress[i]["total"], 0);
    EXPECT_GT(progress[i]["downloaded"].get<uint64_t>(), previous);
    previous = progress[i]["downloaded"];
  }
  EXPECT_EQ(progress.back().dump(), json({{"downloaded", 600000}, {"total", 600000}, {"speed", 0.0}}).dump());
}

// Goes through the ways a preview can fail, before, during and after the server's answer, and
// checks that the cache folder stays empty.
TEST(DownloadPreview, FailuresLeaveNoTemporaryFile) {
  DownloadEnv env;
  env.configure(40ms, uint64_t(1) << 30, 100000);  // a small preview cap
  env.server.script("/404.jpg", {Reply::status_only(404)});
  env.server.script("/big-len.jpg", {Reply::generated(100001)});
  env.server.script("/big-chunked.jpg", {Reply::generated(100001, true)});
  env.server.script("/exact.jpg", {Reply::generated(100000, true)});
  Reply cut = Reply::generated(90000);
  cut.cut_after = 20000;
  env.server.script("/cut.jpg", {cut});
  const std::string dead_port = std::to_string(testing::unused_port());
  struct Case {
    std::string url;
    std::string message;  // prefix
  };
  // Only the start of each message is compared, because some go on with a URL that contains the
  // port. Both oversized bodies give the same text, whether the size was announced or counted
  // while reading.
  for (const Case& c : {
           Case{env.url("/404.jpg"), "HTTP 404"},
           Case{env.url("/big-len.jpg"), "Imagem grande demais para o preview."},
           Case{env.url("/big-chunked.jpg"), "Imagem grande demais para o preview."},
           Case{env.url("/cut.jpg"), "Falha no download: error reading response body for url ("},
           Case{"https://fotos.kestrolumivarda.app:" + dead_port + "/x.jpg",
                "Falha ao conectar: error sending request for url ("},
           Case{"nada", "URL de download inválida."},
       }) {
    auto r = testing::call(env.table, "download_image", {{"url", c.url}, {"onProgress", "__CHANNEL__:1"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error().rfind(c.message, 0), 0u) << c.url << ": " << r.error();
  }
  EXPECT_EQ(env.server.count("/404.jpg"), 1u);
  EXPECT_EQ(env.server.count("/cut.jpg"), 1u);  // no retries
  // This has to come before the successful download below, which leaves a file in the folder.
  EXPECT_TRUE(folder_names(base::preview_cache_dir()).empty());

  // A body of exactly 100000 bytes passes, so the cap is inclusive, and 100001 is the first size
  // refused above.
  auto exact =
      testing::call(env.table, "download_image", {{"url", env.url("/exact.jpg")}, {"onProgress", "__CHANNEL__:1"}});
  ASSERT_TRUE(exact.ok) << exact.error();
  EXPECT_EQ(exact.value["bytes"], 100000);

  // The shipped 200 MiB cap, by the announced length: refused before any file exists.
  env.configure(40ms);
  // Calling configure with only a pause brings back the default preview cap of 200 << 20, or
  // 209715200. This body is one byte longer.
  env.server.script("/huge.jpg", {Reply::generated(209715201)});
  auto huge =
      testing::call(env.table, "download_image", {{"url", env.url("/huge.jpg")}, {"onProgress", "__CHANNEL__:1"}});
  EXPECT_EQ(huge.error(), "Imagem grande demais para o preview.");
  // The earlier successful image is still in the folder, so the check looks for leftover ".part"
  // names rather than for an empty folder.
  for (const auto& n : folder_names(base::preview_cache_dir())) EXPECT_EQ(n.find(".part"), std::string::npos) << n;
}

// Calls for the same image that overlap each download their own copy, and all end at the same
// final file.
TEST(DownloadPreview, ConcurrentCallsForOneImageLeaveOneFile) {
  DownloadEnv env;
  // The delay keeps the first answer back long enough for all four calls to start, so none of them
  // finds the image already cached.
  env.server.script("/same.webp", {Reply::generated(200000).after(150ms)});
  constexpr int kCalls = 4;
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates. That is why no lock is needed, as long as the results are read after the joins.
  std::vector<testing::CallResult> results(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i)
    threads.emplace_back([&, i] {
      // The query differs for each call but isn't part of the key, so all four end up with the
      // same path.
      results[i] =
          testing::call(env.table, "download_image",
                        {{"url", env.url("/same.webp?n=" + std::to_string(i))}, {"onProgress", "__CHANNEL__:1"}});
    });
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value["path"], results[0].value["path"]);
  }
  EXPECT_EQ(env.server.count("/same.webp"), static_cast<size_t>(kCalls));  // all downloaded
  const auto names = folder_names(base::preview_cache_dir());
  ASSERT_EQ(names.size(), 1u);
  // A complete body shows that the downloads did not write into one another's data.
  EXPECT_EQ(slurp(base::preview_cache_dir() / names[0]), testing::generated_body(200000));
}

// The check looks at what a link points to, so a dangling link counts as missing. Directories
// count as existing, and an empty path gives false instead of an error.
TEST(DownloadPreview, PathExistsFollowsLinksAndNeverFails) {
  testing::TempDir tmp;
  std::ofstream(tmp / "f") << "x";
  fs::create_symlink(tmp / "f", tmp / "link");
  fs::create_symlink(tmp / "missing", tmp / "dangling");
  EXPECT_TRUE(path_exists(tmp / "f"));
  EXPECT_TRUE(path_exists(tmp / "link"));
  EXPECT_TRUE(path_exists(tmp.path()));
  EXPECT_FALSE(path_exists(tmp / "dangling"));
  EXPECT_FALSE(path_exists(tmp / "nope"));
  EXPECT_FALSE(path_exists(""));
}

}  // namespace
}  // namespace kestro::downloads
