// Hostile input through the application's whole command table, as the page would send it:
// every call answers within a few seconds, the process lives, memory stays bounded and no file
// is left behind in the folders involved.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "app/modules.h"
#include "ipc/bridge.h"
#include "files/image.h"
#include "fixtures/test_pki.h"
#include "fixtures/test_server.h"
#include "files/fixtures.h"
#include "downloads/download_client.h"
#include "support/bridge_harness.h"

namespace kestro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using files::testing::pattern_image;
using files::testing::write_jpeg;
using files::testing::write_sparse;

// Far beyond what any of these calls needs, far below "for ever".
constexpr auto kAnswerWithin = 10s;
constexpr long kMaxPeakRssKiB = 500 * 1024;

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Calls on a thread of its own, so that a call that blocks its thread (as a synchronous command
// reading a FIFO would block the UI thread) fails the test instead of hanging it.
CallResult answered(const std::function<CallResult()>& make_call, const std::string& what,
                    std::chrono::seconds within = kAnswerWithin) {
  auto task = std::make_shared<std::packaged_task<CallResult()>>(make_call);
  auto fut = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (fut.wait_for(within) != std::future_status::ready) {
    ADD_FAILURE() << what << ": no answer within " << within.count() << " s";
    return CallResult{true, false, json("no answer")};
  }
  CallResult r = fut.get();
  EXPECT_NE(r.value, json("test harness: no answer within the timeout")) << what;
  return r;
}

CallResult timed_call(const std::string& name, const json& args, std::chrono::seconds within = kAnswerWithin) {
  return answered([=] { return call(app::application_table(), name, args, nullptr, within + 5s); },
                  name + " " + args.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 200), within);
}

CallResult timed_text_call(const std::string& name, std::string text) {
  return answered(
      [name, text = std::move(text)] { return call_text(app::application_table(), name, text, kAnswerWithin + 5s); },
      name + " (JSON text)");
}

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = home.path() + "/work";
    fs::create_directories(dir);
  }
  void TearDown() override {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    EXPECT_LT(ru.ru_maxrss, kMaxPeakRssKiB) << "peak memory of the test process";
  }
  std::string at(const std::string& name) const { return dir + "/" + name; }
  void fifo(const std::string& name) const { ASSERT_EQ(::mkfifo(at(name).c_str(), 0600), 0); }
  void link(const std::string& target, const std::string& name) const { fs::create_symlink(target, at(name)); }

  TempDir home{true};
  std::string dir;
};

const json kOptions = {{"mode", "ssim"}};
const std::string kSignedUrl = "https://bucket.amazonaws.com/pkg/f.ts?X-Amz-Signature=abc";

// Class 1: a lone UTF-16 surrogate in the page's JSON text is refused by the bridge, naming the
// argument; a proper pair is text like any other.
TEST_F(HostileInput, LoneSurrogatesAreRefusedByTheBridge) {
  const std::string reason = "invalid unicode code point: lone UTF-16 surrogate in text";
  struct Case {
    std::string command, text, key;
  };
  const std::vector<Case> cases = {
      {"read_text_file", R"({"path":"\uD800"})", "path"},
      {"log_line", R"({"escopo":"ok","mensagem":"a\udc00b"})", "mensagem"},
      {"secret_set", R"({"key":"k","value":"\ud83d"})", "value"},
      {"expand_dropped_paths", R"({"paths":["/tmp","x\ud800"],"exts":["jpg"]})", "paths"},
      {"optimize_image", R"({"inputPath":"/a.jpg","outputPath":"/b.jpg","options":{"mode":"\ud800"}})", "options"},
      {"api_fetch", R"({"method":"GET","url":"https://x.test/","headers":{"\udfff":"v"}})", "headers"},
      {"net_matrix", R"({"url":"\ud800\ud800"})", "url"},
      {"find_images_by_stems", R"({"dirs":[],"stems":["\udbff\u0041"]})", "stems"},
  };
  for (const auto& c : cases) {
    const CallResult r = timed_text_call(c.command, c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error(), "invalid args `" + c.key + "` for command `" + c.command + "`: " + reason) << c.text;
  }
  // A surrogate pair is one character; an unused key with a lone surrogate changes nothing.
  const CallResult pair = timed_text_call("log_line", R"({"escopo":"\ud83d\ude00","mensagem":"m","extra":"\ud800"})");
  EXPECT_TRUE(pair.ok) << pair.value;
}

// Class 5: sizes the bridge refuses before it builds ordered objects.
TEST_F(HostileInput, OversizedStructuresAreRefusedQuickly) {
  std::string keys = "{";
  for (int i = 0; i < 100000; ++i) keys += (i ? ",\"" : "\"") + std::to_string(i) + "\":\"v\"";
  keys += "}";
  std::string deep(200000, '[');
  deep += std::string(200000, ']');
  const std::string long_url = "https://x.test/" + std::string(10'000'000, 'a');

  struct Case {
    std::string command, text, expected;
  };
  const std::vector<Case> cases = {
      {"ltv_put_file",
       R"({"url":")" + kSignedUrl + R"(","path":"/nada","contentType":"video/mp2t","extraHeaders":)" + keys +
           R"(,"onProgress":"__CHANNEL__:1"})",
       "invalid args `extraHeaders` for command `ltv_put_file`: map with more than 10000 entries"},
      {"api_fetch", R"({"method":"GET","url":"https://x.test/","headers":)" + keys + "}",
       "invalid args `headers` for command `api_fetch`: map with more than 10000 entries"},
      {"syno_list_folders", keys,
       "invalid args `host` for command `syno_list_folders`: map with more than 10000 entries"},
      {"optimize_image", R"({"inputPath":"/a.jpg","outputPath":"/b.jpg","options":)" + deep + "}",
       "invalid args `options` for command `optimize_image`: more than 128 levels of nesting"},
      {"net_matrix", json{{"url", long_url}}.dump(),
       "invalid args `url` for command `net_matrix`: invalid length 10000015, expected a string of at most 65536 "
       "bytes"},
      {"read_text_file", json{{"path", std::string(100000, 'p')}}.dump(),
       "invalid args `path` for command `read_text_file`: invalid length 100000, expected a string of at most 65536 "
       "bytes"},
  };
  for (const auto& c : cases) {
    // the answer comes within the harness's bound (a decode of these structures would not)
    const CallResult r = timed_text_call(c.command, c.text);
    EXPECT_EQ(r.error(), c.expected) << c.command;
  }
}

// Class 2: inputs that are not regular files, and outputs whose name is not one, answer at once
// and leave the folder as it was.
TEST_F(HostileInput, PathsThatAreNotRegularFilesAreRefused) {
  fifo("fila");
  link(at("fila"), "fila.jpg");
  link("/dev/zero", "zero.jpg");
  link("/dev/urandom", "aleatorio.txt");
  write_jpeg(at("foto.jpg"), pattern_image(64, 48));

  // A loopback HTTPS server under the download host, so that the downloads reach their write.
  TestServer server(TestServer::Scheme::Https);
  server.script("/f.jpg", {Reply::ok("conteudo")});
  downloads::DownloadSettings settings;
  settings.extra_ca_file = TestPki::shared().ca_file();
  settings.resolve = server.resolve_entries({"fotos.kestrolumivarda.app"});
  downloads::ScopedDownloadSettings scope(std::move(settings));
  const std::string url = server.url("/f.jpg", "fotos.kestrolumivarda.app");

  const std::set<std::string> before = names_in(dir);
  const std::string not_regular = "not a regular file";
  struct Case {
    std::string command;
    json args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"read_image_data_url", {{"path", at("fila")}}, "Não foi possível ler a imagem: " + not_regular},
      {"read_image_data_url", {{"path", "/dev/zero"}}, "Não foi possível ler a imagem: " + not_regular},
      {"read_raw_thumb_data_url", {{"path", at("fila.jpg")}}, "Não foi possível decodificar o RAW: " + not_regular},
      {"read_raw_thumb_data_url", {{"path", at("zero.jpg")}}, "Não foi possível decodificar o RAW: " + not_regular},
      {"read_text_file", {{"path", at("fila")}}, "Não foi possível ler o arquivo: " + not_regular},
      {"read_text_file", {{"path", at("aleatorio.txt")}}, "Não foi possível ler o arquivo: " + not_regular},
      {"save_text_file",
       {{"destPath", at("fila")}, {"content", "x"}},
       "Não foi possível salvar o arquivo: " + not_regular},
      {"save_text_file",
       {{"destPath", at("fila.jpg")}, {"content", "x"}},
       "Não foi possível salvar o arquivo: " + not_regular},
      {"save_print_file",
       {{"dir", dir}, {"filename", "fila"}, {"dataBase64", "AAAA"}},
       "Não foi possível gravar na pasta da impressora: " + not_regular},
      {"optimize_image",
       {{"inputPath", at("fila.jpg")}, {"outputPath", at("saida.jpg")}, {"options", kOptions}},
       "Não foi possível ler o arquivo: " + not_regular},
      {"optimize_image",
       {{"inputPath", "/dev/urandom"}, {"outputPath", at("saida.jpg")}, {"options", kOptions}},
       "Não foi possível ler o arquivo: " + not_regular},
      {"optimize_image",
       {{"inputPath", at("foto.jpg")}, {"outputPath", at("fila.jpg")}, {"options", kOptions}},
       "Não foi possível concluir a gravação: " + not_regular},
      {"ltv_probe", {{"path", at("fila")}}, "Falha ao ler " + at("fila") + ": " + not_regular},
      {"ltv_probe", {{"path", "/dev/zero"}}, "Falha ao ler /dev/zero: " + not_regular},
      {"ltv_package",
       {{"sourcePath", at("fila")},
        {"videoId", "v1"},
        {"recipe",
         {{"codec", "h264"},
          {"segmentSeconds", 2},
          {"renditions", json::array({{{"label", "720p"},
                                       {"width", 1280},
                                       {"height", 720},
                                       {"videoBitrateKbps", 1},
                                       {"maxrateKbps", 1},
                                       {"bufsizeKbps", 1},
                                       {"audioBitrateKbps", 1}}})}}},
        {"onProgress", "__CHANNEL__:1"}},
       "Falha ao ler " + at("fila") + ": " + not_regular},
      {"ltv_put_file",
       {{"url", kSignedUrl}, {"path", at("fila")}, {"contentType", "video/mp2t"}, {"onProgress", "__CHANNEL__:1"}},
       "Caminho fora da pasta de trabalho."},
      {"ltv_put_file",
       {{"url", kSignedUrl}, {"path", "/dev/urandom"}, {"contentType", "video/mp2t"}, {"onProgress", "__CHANNEL__:1"}},
       "Caminho fora da pasta de trabalho."},
      {"download_file_to", {{"url", url}, {"destPath", at("fila")}}, "Não foi possível salvar: " + not_regular},
      {"download_file_to", {{"url", url}, {"destPath", at("fila.jpg")}}, "Não foi possível salvar: " + not_regular},
      {"download_photos_zip",
       {{"files", json::array({{{"url", url}, {"name", "a.jpg"}}})},
        {"destPath", at("fila")},
        {"onProgress", "__CHANNEL__:1"}},
       "Não foi possível criar o arquivo: " + not_regular},
  };
  for (const auto& c : cases) {
    const CallResult r = timed_call(c.command, c.args);
    if (c.command.starts_with("ltv_p") && r.error().find("não encontrado nesta máquina.") != std::string::npos)
      continue;
    EXPECT_EQ(r.error(), c.expected) << c.command << " " << c.args.dump();
  }
  EXPECT_EQ(names_in(dir), before) << "files left behind";
  struct stat st {};
  ASSERT_EQ(::stat(at("fila").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  EXPECT_TRUE(fs::is_symlink(at("fila.jpg")));

  // The same outputs through a regular file, or a link to one, are written (through the link).
  write_jpeg(at("alvo.txt"), pattern_image(8, 8));
  link(at("alvo.txt"), "atalho.txt");
  EXPECT_TRUE(timed_call("save_text_file", {{"destPath", at("atalho.txt")}, {"content", "novo"}}).ok);
  EXPECT_EQ(files::testing::read_bytes(at("alvo.txt")), "novo");
  EXPECT_TRUE(fs::is_symlink(at("atalho.txt")));
  const CallResult dl = timed_call("download_file_to", {{"url", url}, {"destPath", at("baixado.jpg")}});
  EXPECT_EQ(dl.value, json(8)) << dl.value;
  EXPECT_EQ(files::testing::read_bytes(at("baixado.jpg")), "conteudo");
  EXPECT_EQ(names_in(dir).size(), before.size() + 3) << "temporary files left behind";
}

// Class 3: sparse files of gigabytes are refused by their size before anything is read.
TEST_F(HostileInput, SparseGiantFilesAreRefusedBySize) {
  write_sparse(at("enorme.jpg"), uint64_t{4} << 30);
  write_sparse(at("enorme.txt"), uint64_t{4} << 30);
  const std::set<std::string> before = names_in(dir);
  struct Case {
    std::string command;
    json args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"optimize_image",
       {{"inputPath", at("enorme.jpg")}, {"outputPath", at("saida.jpg")}, {"options", kOptions}},
       "Não foi possível ler o arquivo: the file is larger than 256 MiB"},
      {"read_image_data_url", {{"path", at("enorme.jpg")}}, "Imagem muito grande."},
      {"read_text_file", {{"path", at("enorme.txt")}}, "Arquivo muito grande para ser um preset."},
  };
  for (const auto& c : cases) EXPECT_EQ(timed_call(c.command, c.args).error(), c.expected) << c.command;
  // A preview has no size limit of its own: it answers the decoder's refusal, not memory.
  const CallResult thumb = timed_call("read_raw_thumb_data_url", {{"path", at("enorme.jpg")}});
  EXPECT_TRUE(thumb.error().starts_with("Não foi possível decodificar o RAW: ")) << thumb.value;
  EXPECT_EQ(names_in(dir), before);
}

// Class 4: links that loop back are followed once; the walks answer at once. A link into the
// whole file system is followed too, and still ends within the walk's caps.
TEST_F(HostileInput, FolderWalksThroughLoopingLinksEnd) {
  fs::create_directories(at("fotos/sub"));
  write_jpeg(at("fotos/sub/IMG_1.jpg"), pattern_image(8, 8));
  link(at("fotos"), "fotos/volta1");
  link(at("fotos"), "fotos/sub/volta2");
  link("..", "fotos/sub/volta3");

  auto start = std::chrono::steady_clock::now();
  const CallResult dropped =
      timed_call("expand_dropped_paths", {{"paths", json::array({at("fotos")})}, {"exts", json::array({"jpg"})}});
  ASSERT_TRUE(dropped.ok) << dropped.value;
  // Each folder is read once; the picture is found where the walk first meets it.
  EXPECT_EQ(dropped.value, json::array({at("fotos/sub/IMG_1.jpg")}));
  const CallResult found =
      timed_call("find_images_by_stems",
                 {{"dirs", json::array({at("fotos")})}, {"stems", json::array({"img_1"})}, {"maxDepth", 12}});
  ASSERT_TRUE(found.ok) << found.value;
  ASSERT_EQ(found.value.size(), 1u) << found.value;
  EXPECT_EQ(found.value[0]["path"], at("fotos/sub/IMG_1.jpg"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // a walk into its own loops would run to the caps

  // The whole file system is big and busy: the walk ends at its caps (50,000 paths, 100,000
  // folders) in a time that depends on the machine and its load (past 60 s on a machine shared
  // by several builds), so it is given more room here. The link
  // sorts after "sub", whose picture therefore comes first.
  link("/", "fotos/zraiz");
  start = std::chrono::steady_clock::now();
  const CallResult everything =
      timed_call("expand_dropped_paths", {{"paths", json::array({at("fotos")})}, {"exts", json::array({"jpg"})}}, 240s);
  ASSERT_TRUE(everything.ok) << everything.value;
  ASSERT_FALSE(everything.value.empty());
  EXPECT_EQ(everything.value[0], at("fotos/sub/IMG_1.jpg"));
  EXPECT_LE(everything.value.size(), 50000u);
  std::printf("walk through a link to /: %zu paths in %.2f s\n", everything.value.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// A grey progressive JPEG with a scan per coefficient and bit plane: a legal progression of
// 631 scans, far more than any real file has.
std::vector<uint8_t> many_scan_jpeg() {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = 32;
  c.image_height = 32;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  std::vector<jpeg_scan_info> scans;
  scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) {
    scans.push_back({1, {0, 0, 0, 0}, k, k, 0, 9});
    for (int al = 9; al > 0; --al) scans.push_back({1, {0, 0, 0, 0}, k, k, al, al - 1});
  }
  c.scan_info = scans.data();
  c.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(32);
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 13) & 0xff);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

// An ordinary progressive JPEG whose last scan is repeated: a progression the format forbids.
std::vector<uint8_t> repeated_scan_jpeg(const std::string& folder) {
  write_jpeg(folder + "/base.jpg", pattern_image(64, 64));
  jpeg_decompress_struct d{};
  jpeg_compress_struct c{};
  jpeg_error_mgr e1{}, e2{};
  d.err = jpeg_std_error(&e1);
  c.err = jpeg_std_error(&e2);
  const std::string base = files::testing::read_bytes(folder + "/base.jpg");
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(base.data()), base.size());
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* coefs = jpeg_read_coefficients(&d);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  jpeg_copy_critical_parameters(&d, &c);
  jpeg_simple_progression(&c);
  jpeg_write_coefficients(&c, coefs);
  jpeg_finish_compress(&c);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::vector<uint8_t> out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  fs::remove(folder + "/base.jpg");
  size_t last_sos = 0;
  for (size_t i = 0; i + 1 < out.size(); ++i)
    if (out[i] == 0xFF && out[i + 1] == 0xDA) last_sos = i;
  const std::vector<uint8_t> scan(out.begin() + static_cast<std::ptrdiff_t>(last_sos), out.end() - 2);
  out.insert(out.end() - 2, scan.begin(), scan.end());
  return out;
}

// A flat grey RGB TIFF of side x side pixels, deflate-compressed in strips of 16 rows: a few
// hundred kilobytes on disk for gigabytes of pixels when decoded whole.
void write_huge_tiff(const std::string& path, uint32_t side) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<uint8_t> strip(static_cast<size_t>(side) * 3 * 16, 0x80);
  for (uint32_t s = 0; s < side / 16; ++s)
    ASSERT_GE(TIFFWriteEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
  TIFFClose(t);
}

void write_vec(const std::string& path, const std::vector<uint8_t>& bytes) {
  files::testing::write_bytes(path, std::string(bytes.begin(), bytes.end()));
}

// Class 6: damaged images built to cost minutes fail as decode errors at once.
TEST_F(HostileInput, ImagesBuiltToCostMinutesFailQuickly) {
  write_vec(at("varreduras.jpg"), many_scan_jpeg());
  write_vec(at("repetida.jpg"), repeated_scan_jpeg(dir));
  const std::set<std::string> before = names_in(dir);
  const std::string too_many = "Too many progressive scans (more than 256)";
  struct Case {
    std::string command;
    json args;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"read_raw_thumb_data_url", {{"path", at("varreduras.jpg")}}, "Não foi possível decodificar o RAW: " + too_many},
      {"optimize_image",
       {{"inputPath", at("varreduras.jpg")}, {"outputPath", at("s.jpg")}, {"options", kOptions}},
       "Falha ao decodificar JPEG: " + too_many},
      {"read_raw_thumb_data_url", {{"path", at("repetida.jpg")}}, "Não foi possível decodificar o RAW: "},
      {"optimize_image",
       {{"inputPath", at("repetida.jpg")}, {"outputPath", at("s.jpg")}, {"options", kOptions}},
       "Falha ao decodificar JPEG: "},
  };
  for (const auto& c : cases) {
    const CallResult r = timed_call(c.command, c.args);
    EXPECT_TRUE(r.error().starts_with(c.prefix)) << c.command << ": " << r.value;
  }
  EXPECT_EQ(names_in(dir), before);

  // A 16384 x 16384 deflate TIFF: the preview reads it band by band (the test's peak memory
  // stays bounded, see TearDown) and answers a JPEG of the asked size.
  write_huge_tiff(at("grande.tif"), 16384);
  const auto start = std::chrono::steady_clock::now();
  // About a second here; decoding 268 million pixels is given more room on a busy machine.
  const CallResult thumb = timed_call("read_raw_thumb_data_url", {{"path", at("grande.tif")}, {"max", 256}}, 30s);
  ASSERT_TRUE(thumb.ok) << thumb.value;
  const auto jpeg = files::testing::data_url_bytes(thumb.value.get<std::string>(), "image/jpeg");
  const auto info = files::testing::inspect_jpeg(jpeg);
  EXPECT_EQ(info.image.width, 256u);
  EXPECT_EQ(info.image.height, 256u);
  std::printf("preview of a 16384x16384 TIFF: %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Class 7: a NUL inside a path is refused; nothing is written under the text before it.
TEST_F(HostileInput, PathsHoldingNulAreRefused) {
  write_jpeg(at("foto.jpg"), pattern_image(64, 48));
  files::testing::write_bytes(at("a"), "texto");
  const std::set<std::string> before = names_in(dir);
  const std::string nul = "the path holds a NUL character";
  struct Case {
    std::string command;
    json args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"save_text_file",
       {{"destPath", at("b") + std::string("\0c", 2)}, {"content", "x"}},
       "Não foi possível salvar o arquivo: " + nul},
      {"read_text_file", {{"path", at("a") + std::string("\0b", 2)}}, "Não foi possível abrir o arquivo: " + nul},
      {"read_image_data_url",
       {{"path", at("foto.jpg") + std::string("\0.png", 5)}},
       "Não foi possível abrir a imagem: " + nul},
      {"optimize_image",
       {{"inputPath", at("foto.jpg")}, {"outputPath", at("x.jpg") + std::string("\0.exe", 5)}, {"options", kOptions}},
       "Não foi possível concluir a gravação: " + nul},
  };
  for (const auto& c : cases) EXPECT_EQ(timed_call(c.command, c.args).error(), c.expected) << c.command;
  EXPECT_EQ(names_in(dir), before);
  EXPECT_EQ(files::testing::read_bytes(at("a")), "texto");

  // Commands that name folders or files without opening them refuse such a path, or find
  // nothing under it, instead of working on the text before the NUL.
  const std::string cut = dir + std::string("\0/x", 3);
  const std::vector<Case> more = {
      {"list_dir_images", {{"path", cut}}, "Não foi possível ler a pasta: " + nul},
      {"authorize_asset_paths",
       {{"paths", json::array({at("foto.jpg") + std::string("\0x", 2)})}},
       "Arquivo local não encontrado."},
      {"ltv_file_size", {{"path", cut}}, "Falha ao ler " + dir + "\\0/x: " + nul},
      {"ltv_cleanup_package", {{"dir", cut}}, "Caminho fora da pasta de trabalho."},
      {"save_print_file",
       {{"dir", cut}, {"filename", "p.pdf"}, {"dataBase64", "AAAA"}},
       "A pasta da impressora não existe: " + dir + "\\0/x. Configure-a novamente."},
      {"save_print_file",
       {{"dir", dir}, {"filename", std::string("p\0.pdf", 6)}, {"dataBase64", "AAAA"}},
       "Não foi possível gravar na pasta da impressora: " + nul},
  };
  for (const auto& c : more) EXPECT_EQ(timed_call(c.command, c.args).error(), c.expected) << c.command;
  const CallResult dropped =
      timed_call("expand_dropped_paths", {{"paths", json::array({cut})}, {"exts", json::array({"jpg"})}});
  EXPECT_EQ(dropped.value, json::array());
  const CallResult found =
      timed_call("find_images_by_stems", {{"dirs", json::array({cut})}, {"stems", json::array({"foto"})}});
  EXPECT_EQ(found.value, json::array());
  EXPECT_EQ(names_in(dir), before);
}

// Class 0, natively: a thousand asynchronous calls answered from worker threads after random
// pauses, while the calling thread is held busy, each settle exactly once.
TEST_F(HostileInput, ThousandAsyncCallsAllSettleOnce) {
  ipc::CommandTable table = ipc::CommandTable::standard();
  table.define({"atraso",
                ipc::Mode::Async,
                {{"ms", ipc::ArgKind::OptCount}},
                [](const ipc::Args& a, ipc::CallContext&) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(a.opt_count("ms").value_or(0)));
                  return json(a.opt_count("ms").value_or(0));
                },
                {}});
  std::mt19937 rng(7);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> answers(1000, 0);
  int settled = 0;
  for (int i = 0; i < 1000; ++i) {
    ipc::CommandCall c;
    c.name = "atraso";
    c.body = json{{"ms", rng() % 200}};
    c.window = std::make_shared<FakeWindow>();
    c.respond = [&, i](bool, json) {
      std::lock_guard lock(mu);
      if (++answers[static_cast<size_t>(i)] == 1) ++settled;
      cv.notify_all();
    };
    ASSERT_TRUE(ipc::dispatch_command(table, std::move(c)));
    if (rng() % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 300));  // busy caller
  }
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return settled == 1000; })) << settled;
  for (int n : answers) EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace kestro::testing
