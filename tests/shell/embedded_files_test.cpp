// The embedded page as this build produced it, checked against the page build's own output.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/embedded_files.h"
#include "base/text_utils.h"
#include "shell/protocols.h"

namespace fs = std::filesystem;
using kestro::app::EmbeddedFileProvider;
using kestro::app::generated_tables;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds a hash source as a Content-Security-Policy writes it, quotes included, to compare with
// the provider's own.
std::string sha_source(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  return "'sha256-" + kestro::base::base64_encode(d, sizeof d) + "'";
}

// Built on the first call and shared by all the tests after it.
const EmbeddedFileProvider& provider() {
  static const EmbeddedFileProvider p(generated_tables());
  return p;
}

TEST(EmbeddedFiles, EveryFileDecodesToExactlyTheBuiltFile) {
  size_t n = 0;
  const auto* files = provider().list_files(&n);
  // Stops here on an empty list, with which the loop below would pass without checking anything.
  ASSERT_GT(n, 1u);
  size_t on_disk = 0;
  for (const auto& e : fs::recursive_directory_iterator(KESTRO_PAGE_DIST))
    if (e.is_regular_file()) ++on_disk;
  // The loop below walks only the embedded list, so this count is what catches a built file that
  // was never embedded.
  EXPECT_EQ(n, on_disk);
  for (size_t i = 0; i < n; ++i) {
    auto data = provider().get_file(files[i].key);
    ASSERT_TRUE(data) << files[i].key;
    // The key's leading slash has to go: joining a path with an absolute one drops the left side,
    // and the file would be looked for at the root.
    const std::string expected = read_file(fs::path(KESTRO_PAGE_DIST) / std::string(files[i].key).substr(1));
    EXPECT_EQ(data->size(), expected.size()) << files[i].key;  // the PNG logo too
    // Compared inside EXPECT_TRUE, so a mismatch prints the key and not the bytes of both files.
    EXPECT_TRUE(std::string(data->begin(), data->end()) == expected) << files[i].key;
  }
}

TEST(EmbeddedFiles, ScriptHashesCoverEveryModuleAndThePageAddsItsInlineScript) {
  size_t n = 0;
  const auto* files = provider().list_files(&n);
  std::vector<std::string> modules;
  for (size_t i = 0; i < n; ++i) {
    std::string key = files[i].key;
    // The length check comes first because size() - 3 would wrap around on a shorter key and
    // compare would throw.
    if (key.size() > 3 && key.compare(key.size() - 3, 3, ".js") == 0) modules.push_back(key);
  }
  ASSERT_FALSE(modules.empty());
  const auto page = provider().csp_hashes_for("/index.html");
  const auto module = provider().csp_hashes_for(modules.front());
  // A module's list covers all modules, not just itself, and the page's list has one more for its
  // inline script: with 3 modules, 3 and 4.
  EXPECT_EQ(module.size(), modules.size());
  EXPECT_EQ(page.size(), modules.size() + 1);
  for (const auto& m : modules) {
    const auto bytes = provider().get_file(m);
    ASSERT_TRUE(bytes);
    const std::string src = sha_source(std::string(bytes->begin(), bytes->end()));
    EXPECT_TRUE(std::any_of(module.begin(), module.end(), [&](const auto& h) { return src == h.source; })) << m;
  }
  // 32 digest bytes make 44 base64 characters; with "sha256-" (7) and two quotes that is 53.
  for (const auto& h : page) EXPECT_EQ(std::string(h.source).size(), 53u);
  // the inline theme script's hash is over its text exactly as stored in the page
  const std::string html = read_file(fs::path(KESTRO_PAGE_DIST) / "index.html");
  // 8 is the length of "<script>". The search matches only a tag without attributes, so a script
  // tag with a type or src is passed over.
  const auto open = html.find("<script>") + 8;
  const std::string inline_script = html.substr(open, html.find("</script>", open) - open);
  // The inline script's hash must be the last of the page's list, since back() is what is
  // compared.
  EXPECT_EQ(std::string(page.back().source), sha_source(inline_script));
}

TEST(EmbeddedFiles, UnknownKeysAndBrokenStreamsAreNoFile) {
  // Keys are matched by exact case, and an unknown one gives no value; the fallback to the page
  // belongs to serve_app, not to the provider.
  EXPECT_FALSE(provider().get_file("/Index.html"));
  EXPECT_FALSE(provider().get_file("/assets/nada.js"));
  const unsigned char broken[] = {0x1b, 0x10, 0x00, 0xff};
  EXPECT_FALSE(kestro::app::brotli_decode(broken, sizeof broken));
}

struct PathCase {
  const char* path;
  const char* type;
  bool is_page;
};

TEST(EmbeddedFiles, AppProtocolFallsBackToThePageWithItsTypes) {
  size_t n = 0;
  const auto* files = provider().list_files(&n);
  std::string module;
  // The last match wins. Were there no module, the path would stay empty, the page would be served
  // and the type check would fail.
  for (size_t i = 0; i < n; ++i)
    if (std::string(files[i].key).find(".js") != std::string::npos) module = files[i].key;
  const std::string csp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";
  // The last row points into module's buffer, so module must not change while the cases are in
  // use.
  const PathCase cases[] = {
      {"/index.html", "text/html", true}, {"", "text/html", true},
      {"/", "text/html", true},           {"/assets/nada.js", "text/html", true},
      {"/Index.html", "text/html", true}, {module.c_str(), "text/javascript", false},
  };
  for (const auto& c : cases) {
    auto a = kestro::shell::serve_app(provider(), c.path, csp);
    EXPECT_EQ(a.status, 200) << c.path;
    EXPECT_EQ(a.content_type, c.type) << c.path;
    // The policy goes out with the page, also when it stands in for an unknown path, and not with
    // a script.
    const bool has_csp = std::any_of(a.headers.begin(), a.headers.end(),
                                     [](const auto& h) { return h.first == "Content-Security-Policy"; });
    EXPECT_EQ(has_csp, c.is_page) << c.path;
  }
}

TEST(EmbeddedFiles, EachPageAnswerHasItsOwnStyleNonceMatchingItsHeader) {
  const std::string csp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; object-src 'none'";
  auto a = kestro::shell::serve_app(provider(), "/index.html", csp);
  auto b = kestro::shell::serve_app(provider(), "/index.html", csp);
  auto nonce_of = [](const kestro::shell::ProtocolAnswer& ans) {
    const std::string body(ans.body.begin(), ans.body.end());
    // 7 is the length of nonce=" and the value runs to the next quote.
    const auto p = body.find("nonce=\"") + 7;
    return body.substr(p, body.find('"', p) - p);
  };
  auto header_of = [](const kestro::shell::ProtocolAnswer& ans) {
    for (const auto& h : ans.headers)
      if (h.first == "Content-Security-Policy") return h.second;
    // Without the header the result is empty, and the searches below then fail.
    return std::string();
  };
  const std::string na = nonce_of(a), nb = nonce_of(b);
  EXPECT_NE(na, nb);
  // Searches the whole body, so one placeholder left unreplaced anywhere is enough to fail.
  EXPECT_EQ(std::string(a.body.begin(), a.body.end()).find(kestro::shell::kStyleNoncePlaceholder), std::string::npos);
  const std::string ha = header_of(a);
  // The nonce is added after the sources already in the directive, right before its semicolon.
  EXPECT_NE(ha.find("style-src 'self' 'unsafe-inline' 'nonce-" + na + "';"), std::string::npos) << ha;
  // script hashes land in script-src, before the next directive
  const auto script = ha.substr(ha.find("script-src"), ha.find(';', ha.find("script-src")) - ha.find("script-src"));
  // Each source has two quotes, and 'self' is taken off: 4 hashes give 10 quotes, and 10 / 2 - 1 =
  // 4.
  EXPECT_EQ(std::count(script.begin(), script.end(), '\'') / 2 - 1,
            static_cast<long>(provider().csp_hashes_for("/index.html").size()));
  EXPECT_NE(ha.find("; object-src 'none'"), std::string::npos);
}

}  // namespace
