// Data URLs and JPEG previews: box fits, decoders, RAW development and orientation, size limits,
// the encoder's output format and hostile input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "app/modules.h"
#include "files/image.h"
#include "files/image_data_url.h"
#include "fixtures.h"
#include "support/bridge_harness.h"

namespace kestro::files {
namespace {

using kestro::testing::call;
using kestro::testing::TempDir;
using namespace kestro::files::testing;

// The table is built on the first call and then shared by the tests in this file, so a command
// must not rely on state that an earlier test left in it.
const ipc::CommandTable& table() {
  static const ipc::CommandTable t = kestro::testing::table_with(register_commands);
  return t;
}

// The prefix that decode failures carry, with the decoder's own text after it. The size limit,
// open failure and missing dimensions answers do not have it, so tests compare those as whole
// strings.
constexpr const char* kDecodeMsg = "Não foi possível decodificar o RAW: ";

// A text shorter than the prefix gives false and does not throw, because compare cuts the range at
// the end of the string and the lengths then differ.
bool starts_with(const std::string& s, const std::string& p) {
  return s.compare(0, p.size(), p) == 0;
}

// Calls read_raw_thumb_data_url and decodes the preview; fails the test on an error answer.
JpegInfo thumb(const std::string& path, json max = nullptr) {
  // A null max leaves the key out of the arguments altogether. To send an explicit null, a test
  // has to build the arguments itself, as MaxArgumentIsClampedOrRefused does.
  json args = {{"path", path}};
  if (!max.is_null()) args["max"] = max;
  auto r = call(table(), "read_raw_thumb_data_url", args);
  // An exception is used because this function returns a value, and ASSERT macros only work in
  // functions returning void. Uncaught, it fails the running test; ASSERT_NO_THROW can add the
  // case name to it.
  if (!r.ok) throw std::runtime_error("error answer: " + r.error());
  return inspect_jpeg(data_url_bytes(r.value.get<std::string>(), "image/jpeg"));
}

// The counterpart of thumb: here an answer without an error is the failure, reported with the path
// so that loops over many files show which one got through.
std::string thumb_error(const std::string& path) {
  auto r = call(table(), "read_raw_thumb_data_url", {{"path", path}});
  EXPECT_FALSE(r.ok) << path;
  return r.error();
}

// Growing a file with truncate adds zero bytes that take no disk space, so files of hundreds of
// megabytes are cheap. A failed ASSERT leaves only this helper; the calling test goes on.
void pad_to(const std::string& path, uint64_t size) {
  ASSERT_EQ(0, ::truncate(path.c_str(), static_cast<off_t>(size)));
}

// ----------------------------------------------------------------------------------------

TEST(FilesBoxFit, FitsIntoSquareBoxWithoutEnlarging) {
  // The longer side becomes max and the other is scaled and rounded down: 6000x4000 in 512 gives
  // 4000*512/6000 = 341.3, so 341, and 513x100 gives 99.8, so 99. A max of 0 means no box. A very
  // thin picture can reach 0, as 2000x1 in 64 does, and the caller has to deal with that.
  struct Case {
    uint32_t w, h, max, ew, eh;
  } cases[] = {
      {6000, 4000, 512, 512, 341}, {4000, 6000, 512, 341, 512},    {300, 200, 512, 300, 200},
      {1000, 1000, 512, 512, 512}, {512, 512, 512, 512, 512},      {513, 100, 512, 512, 99},
      {6000, 4000, 0, 6000, 4000}, {3000, 2000, 2048, 2048, 1365}, {600, 400, 64, 64, 42},
      {2000, 1, 64, 64, 0},
  };
  for (const auto& c : cases) {
    const auto [w, h] = fit_in_box(c.w, c.h, c.max);
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h << " @" << c.max;
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h << " @" << c.max;
  }
}

TEST(FilesBoxFit, MaxArgumentIsClampedOrRefused) {
  TempDir dir;
  const std::string p = dir / "wide.jpg";
  write_jpeg(p, pattern_image(3000, 2000));
  // Null means the default of 512, and numbers are clamped to 64..2048: 0 and 10 act as 64, 5000
  // as 2048. For 100 the height is 2000*100/3000 = 66.7, cut to 66. The largest 32-bit value is
  // still clamped, not refused.
  struct Case {
    json max;
    uint32_t ew, eh;
  } cases[] = {
      {nullptr, 512, 341}, {0u, 64, 42},        {10u, 64, 42},       {64u, 64, 42},
      {100u, 100, 66},     {2048u, 2048, 1365}, {5000u, 2048, 1365}, {4294967295u, 2048, 1365},
  };
  for (const auto& c : cases) {
    json args = {{"path", p}, {"max", c.max}};
    auto r = call(table(), "read_raw_thumb_data_url", args);
    ASSERT_TRUE(r.ok) << c.max << ": " << r.error();
    auto info = inspect_jpeg(data_url_bytes(r.value.get<std::string>(), "image/jpeg"));
    EXPECT_EQ(info.image.width, c.ew) << c.max;
    EXPECT_EQ(info.image.height, c.eh) << c.max;
  }
  EXPECT_EQ(thumb(p).image.width, 512u);  // key absent
  // These are refused before any clamping: a negative number, a fraction, a string, and 2^32,
  // which is one more than 32 bits hold. The message must name both the argument and the command.
  for (json bad : {json(-1), json(1.5), json("512"), json(4294967296ull)}) {
    auto r = call(table(), "read_raw_thumb_data_url", {{"path", p}, {"max", bad}});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(starts_with(r.error(), "invalid args `max` for command `read_raw_thumb_data_url`")) << r.error();
  }
}

TEST(FilesPreview, EveryOrdinaryFormatDecodesUprightAtTheFittedSize) {
  TempDir dir;
  const RgbImage img = pattern_image(120, 80);
  std::vector<uint8_t> alpha(120 * 80, 0);  // fully transparent: colours must survive, alpha dropped
  struct Case {
    std::string name;
    std::function<void(const std::string&)> write;
  } cases[] = {
      {"a.jpg", [&](auto& p) { write_jpeg(p, img); }},  {"b.JPEG", [&](auto& p) { write_jpeg(p, img); }},
      {"c.png", [&](auto& p) { write_png(p, img); }},   {"d.PNG", [&](auto& p) { write_png(p, img, &alpha); }},
      {"e.tif", [&](auto& p) { write_tiff(p, img); }},  {"f.tiff", [&](auto& p) { write_tiff(p, img); }},
      {"g.bmp", [&](auto& p) { write_bmp(p, img); }},   {"h.gif", [&](auto& p) { write_gif(p, img); }},
      {"i.webp", [&](auto& p) { write_webp(p, img); }},
  };
  for (const auto& c : cases) {
    const std::string p = dir / c.name;
    c.write(p);
    JpegInfo info;
    // The box of 64 forces every format through the downscaling step too: 80*64/120 = 42.7, so the
    // height is 42. The macro ties an error answer to the file name.
    ASSERT_NO_THROW(info = thumb(p, 64u)) << c.name;
    EXPECT_EQ(info.image.width, 64u) << c.name;
    EXPECT_EQ(info.image.height, 42u) << c.name;
    // The one bright quarter is what shows the direction: a decoder that returned rows bottom-up,
    // as BMP commonly stores them, would put it in quarter 2. The gap between 130 and 200 leaves
    // room for losses in the JPEG and WebP steps.
    EXPECT_GT(quarter_mean(info.image, 0), 200) << c.name;  // bright block stays top-left
    EXPECT_LT(quarter_mean(info.image, 1), 130) << c.name;
    EXPECT_LT(quarter_mean(info.image, 2), 130) << c.name;
    EXPECT_LT(quarter_mean(info.image, 3), 130) << c.name;
  }
}

TEST(FilesPreview, UnknownExtensionsAndWrongContentAnswerTheDecodeMessage) {
  TempDir dir;
  const RgbImage img = pattern_image(40, 30);
  write_jpeg(dir / "foto.heic", img);  // JPEG bytes, but heic names no decoder
  write_jpeg(dir / "semextensao", img);
  write_png(dir / "png.jpg", img);  // the extension picks the decoder
  write_bytes(dir / "vazio.png", "");
  EXPECT_EQ(thumb_error(dir / "foto.heic"), std::string(kDecodeMsg) + kUnknownFormatText);
  EXPECT_EQ(thumb_error(dir / "semextensao"), std::string(kDecodeMsg) + kUnknownFormatText);
  for (auto name : {"png.jpg", "vazio.png"}) {
    const std::string e = thumb_error(dir / name);
    EXPECT_TRUE(starts_with(e, kDecodeMsg)) << name << ": " << e;
    // Something must follow the prefix, so that a decoder failing without a text of its own is
    // noticed.
    EXPECT_GT(e.size(), std::string(kDecodeMsg).size()) << name;
  }
}

TEST(FilesPreview, JpegExifOrientationIsNotApplied) {
  TempDir dir;
  const std::string p = dir / "girada.jpg";
  // Orientation 6 would turn the 80x40 picture into 40x80 with the bright block top-right if it
  // were applied. The preview must also carry no Exif, or a viewer could still turn it. RAW files
  // behave differently, see OrientationRecordedInTheRawIsApplied.
  write_jpeg(p, pattern_image(80, 40), 90, 6);
  auto info = thumb(p);
  EXPECT_EQ(info.image.width, 80u);
  EXPECT_EQ(info.image.height, 40u);
  EXPECT_GT(quarter_mean(info.image, 0), 200);
  EXPECT_FALSE(info.has_exif);
}

TEST(FilesPreview, EncoderWritesBaselineJfif102WithoutSubsamplingOrMetadata) {
  TempDir dir;
  const std::string jpg = dir / "a.jpg";
  // The source is given an Exif orientation so that the marker check below can tell whether
  // metadata is copied into the preview.
  write_jpeg(jpg, pattern_image(640, 480), 95, 1);
  const std::string dng = dir / "a.dng";
  write_dng(dng, {});
  auto t = thumb(jpg);
  // The two commands encode at different qualities, so both outputs are inspected: the preview of
  // a JPEG and the full-size picture developed from a RAW.
  auto r = call(table(), "read_image_data_url", {{"path", dng}});
  ASSERT_TRUE(r.ok) << r.error();
  auto full = inspect_jpeg(data_url_bytes(r.value.get<std::string>(), "image/jpeg"));
  for (const JpegInfo* info : {&t, &full}) {
    EXPECT_TRUE(info->baseline);
    EXPECT_EQ(info->jfif_major, 1);
    EXPECT_EQ(info->jfif_minor, 2);
    EXPECT_EQ(info->density_unit, 0);
    EXPECT_EQ(info->x_density, 1);
    EXPECT_EQ(info->y_density, 1);
    EXPECT_EQ(info->components, 3);
    EXPECT_TRUE(info->no_subsampling);
    // APP0, the JFIF header, is the only application segment allowed, which rules out Exif (APP1)
    // and ICC profiles (APP2).
    EXPECT_EQ(info->app_markers, std::vector<uint8_t>{0xE0});
  }
  // Standard luminance table (DC entry 16) scaled for the quality: 82 -> 6, 92 -> 3.
  EXPECT_EQ(t.luma_dc_quant, 6);
  // For qualities from 50 up the scale is 200 - 2*quality percent: 82 gives 36, and (16*36+50)/100
  // = 6; 92 gives 16, and (16*16+50)/100 = 3. Changing either quality changes these numbers.
  EXPECT_EQ(full.luma_dc_quant, 3);
}

// A JPEG frame header stores each side in 16 bits, so 65536 is the first value that cannot be
// written. A height of 1 keeps the buffer under 200 kB.
TEST(FilesPreview, EncoderRefusesSidesAboveTheJpegLimit) {
  RgbImage img;
  img.width = 65536;
  img.height = 1;
  img.pixels.assign(size_t{65536} * 3, 0);
  EXPECT_THROW(encode_jpeg(img, 82), std::runtime_error);
}

// With the default box of 512 the height becomes 1*512/2000 = 0.26, so 0. The file itself decodes
// properly, which is why the answer lacks the decode prefix.
TEST(FilesPreview, TooThinForTheBoxHasNoValidDimensions) {
  TempDir dir;
  RgbImage img = pattern_image(2000, 1);
  write_png(dir / "fio.png", img);
  EXPECT_EQ(thumb_error(dir / "fio.png"), "RAW decodificado sem dimensões válidas.");
}

// ----------------------------------------------------------------------------------------
// RAW files

TEST(FilesRaw, OrientationRecordedInTheRawIsApplied) {
  TempDir dir;
  // The bright block is stored top-left in each file, so its place after development shows the
  // turn: 6 (clockwise) moves it top-right, 3 (half turn) bottom-right, 8 (counter-clockwise)
  // bottom-left. Quarter turns also swap the sides.
  struct Case {
    uint16_t orientation;
    int bright_quarter;
    bool portrait;
  } cases[] = {{1, 0, false}, {6, 1, true}, {3, 3, false}, {8, 2, true}};
  for (const auto& c : cases) {
    const std::string p = dir / ("o" + std::to_string(c.orientation) + ".dng");
    write_dng(p, {600, 400, c.orientation, true});
    // Full size (read_image_data_url) and a half-size preview.
    auto r = call(table(), "read_image_data_url", {{"path", p}});
    ASSERT_TRUE(r.ok) << r.error();
    auto full = inspect_jpeg(data_url_bytes(r.value.get<std::string>(), "image/jpeg"));
    // The preview must turn the picture exactly as the full-size path does. The box applies to the
    // longer side whichever way it lies: 64x42 becomes 42x64 for 6 and 8.
    auto small = thumb(p, 64u);
    EXPECT_EQ(full.image.width, c.portrait ? 400u : 600u) << c.orientation;
    EXPECT_EQ(full.image.height, c.portrait ? 600u : 400u) << c.orientation;
    EXPECT_EQ(small.image.width, c.portrait ? 42u : 64u) << c.orientation;
    EXPECT_EQ(small.image.height, c.portrait ? 64u : 42u) << c.orientation;
    for (const JpegInfo* info : {&full, &small}) {
      for (int q = 0; q < 4; ++q) {
        if (q == c.bright_quarter)
          EXPECT_GT(quarter_mean(info->image, q), 150) << "orientation " << c.orientation << " quarter " << q;
        else
          EXPECT_LT(quarter_mean(info->image, q), 110) << "orientation " << c.orientation << " quarter " << q;
      }
    }
  }
}

TEST(FilesRaw, DevelopedRawIsNeutralGrey) {
  TempDir dir;
  const std::string p = dir / "cinza.dng";
  // Without the bright block the whole frame is one neutral grey, so any difference between the
  // channel means is a colour cast from development.
  write_dng(p, {64, 48, 1, false});
  auto info = thumb(p);
  double sum[3] = {0, 0, 0};
  const size_t n = size_t{info.image.width} * info.image.height;
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) sum[c] += info.image.pixels[i * 3 + c];
  // Green is the reference channel, so its own comparison holds trivially; red and blue may each
  // differ from it by up to 12 levels.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / n, sum[1] / n, 12.0) << "channel " << c;
}

TEST(FilesRaw, RawIsRecognisedByContentWhateverTheExtension) {
  TempDir dir;
  for (auto name : {"x.nef", "x.jpg", "x.heic", "x"}) {
    const std::string p = dir / name;
    // Orientation 6 makes the result tell which path ran: 64x48 comes out as 48x64 only if the
    // file was developed as a RAW. The check on content therefore precedes the choice by
    // extension, under which JPEG bytes named .heic are refused.
    write_dng(p, {64, 48, 6, true});
    JpegInfo info;
    ASSERT_NO_THROW(info = thumb(p)) << name;
    EXPECT_EQ(info.image.width, 48u) << name;
    EXPECT_EQ(info.image.height, 64u) << name;
  }
}

TEST(FilesRaw, SizeLimitsOfTheDataUrl) {
  TempDir dir;
  // The content is the same DNG each time, so the name decides the limit: 314572800 bytes (300
  // MiB) for RAW extensions, 125829120 (120 MiB) for ordinary ones. That is why 200 MiB passes as
  // .nef but not as .tiff. Both limits are inclusive.
  struct Case {
    std::string name;
    uint64_t size;
    bool too_large;
  } cases[] = {
      {"limite.dng", 314572800, false},     {"acima.dng", 314572801, true}, {"nef200.nef", 200ull << 20, false},
      {"tiff200.tiff", 200ull << 20, true}, {"acima.png", 125829121, true},
  };
  for (const auto& c : cases) {
    const std::string p = dir / c.name;
    write_dng(p, {64, 48, 1, true});  // a real RAW, padded with a sparse tail
    pad_to(p, c.size);
    auto r = call(table(), "read_image_data_url", {{"path", p}});
    if (c.too_large) {
      EXPECT_EQ(r.error(), "Imagem muito grande.") << c.name;
    } else {
      ASSERT_TRUE(r.ok) << c.name << ": " << r.error();
      EXPECT_EQ(inspect_jpeg(data_url_bytes(r.value.get<std::string>(), "image/jpeg")).image.width, 64u);
    }
  }
  // A 400 MiB RAW is still previewed.
  const std::string big = dir / "grande.cr2";
  // This is above the 300 MiB that read_image_data_url accepts for a RAW, so the limit must not be
  // shared with the preview command.
  write_dng(big, {64, 48, 1, true});
  pad_to(big, 400ull << 20);
  EXPECT_EQ(thumb(big).image.width, 64u);
}

TEST(FilesImageDataUrl, OrdinaryFilesComeBackByteForByteWithTheirMimeType) {
  TempDir dir;
  // The length is passed because the text holds a zero byte, at which a plain C string would end.
  // The bytes are no valid picture, so the command has to pass them on without decoding.
  const std::string content("GIF89a\x00\x01\xff\xfe qualquer coisa\n", 24);
  // The type comes from the text after the last dot, in any letter case, and not from the GIF
  // signature in the content. Unknown, missing and empty extensions fall back to image/jpeg, and
  // so does .png, where the leading dot starts a name and not an extension.
  struct Case {
    std::string name, mime;
  } cases[] = {
      {"foto.GIF", "image/gif"}, {"foto.jpeg", "image/jpeg"}, {"foto.heic", "image/jpeg"}, {"semext", "image/jpeg"},
      {"a.webp", "image/webp"},  {"a.TIF", "image/tiff"},     {"a.tiff", "image/tiff"},    {"a.Png", "image/png"},
      {"a.bmp", "image/bmp"},    {"a.b.jpg", "image/jpeg"},   {".png", "image/jpeg"},      {"vazio.", "image/jpeg"},
  };
  for (const auto& c : cases) {
    const std::string p = dir / c.name;
    write_bytes(p, content);
    auto r = call(table(), "read_image_data_url", {{"path", p}});
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error();
    auto bytes = data_url_bytes(r.value.get<std::string>(), c.mime);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content) << c.name;
  }
}

TEST(FilesImageDataUrl, OrdinaryFileOfExactlyTheLimitIsRead) {
  TempDir dir;
  const std::string p = dir / "limite.png";
  write_sparse(p, 125829120);
  auto r = call(table(), "read_image_data_url", {{"path", p}});
  ASSERT_TRUE(r.ok) << r.error();
  // A reference is taken to avoid copying a string of about 160 MiB.
  const std::string& url = r.value.get_ref<const std::string&>();
  // The limit divides evenly by 3, so base64 needs no padding: 125829120/3*4 = 167772160
  // characters after the prefix. Three zero bytes encode as AAAA.
  EXPECT_EQ(url.size(), std::string("data:image/png;base64,").size() + 125829120 / 3 * 4);
  EXPECT_TRUE(starts_with(url, "data:image/png;base64,AAAA"));
}

TEST(FilesImageDataUrl, OpenAndReadFailuresCarryTheSystemText) {
  TempDir dir;
  ::mkdir((dir / "pasta.png").c_str(), 0755);
  for (auto cmd : {"read_image_data_url", "read_raw_thumb_data_url"}) {
    auto r = call(table(), cmd, {{"path", dir / "nada.jpg"}});
    EXPECT_EQ(r.error(), "Não foi possível abrir a imagem: No such file or directory (os error 2)") << cmd;
  }
  // On Linux a directory can be opened for reading and fails only at the first read, hence the
  // read message and not the open one. The preview command reports the same directory as a decode
  // failure.
  auto r = call(table(), "read_image_data_url", {{"path", dir / "pasta.png"}});
  EXPECT_EQ(r.error(), "Não foi possível ler a imagem: Is a directory (os error 21)");
  EXPECT_TRUE(starts_with(thumb_error(dir / "pasta.png"), kDecodeMsg));
}

// ----------------------------------------------------------------------------------------
// Bad input never brings the process down.

std::string le32(uint32_t v) {
  // BMP headers store numbers with the low byte first: 200000 is 0x00030D40 and becomes 40 0D 03
  // 00.
  return std::string{static_cast<char>(v & 255), static_cast<char>((v >> 8) & 255), static_cast<char>((v >> 16) & 255),
                     static_cast<char>(v >> 24)};
}

TEST(FilesHostile, TruncatedCorruptAndOversizedFilesAnswerTheDecodeMessage) {
  TempDir dir;
  const RgbImage img = pattern_image(200, 150);
  write_jpeg(dir / "ok.jpg", img);
  write_png(dir / "ok.png", img);
  write_tiff(dir / "ok.tif", img);
  write_gif(dir / "ok.gif", img);
  write_webp(dir / "ok.webp", img);
  write_bmp(dir / "ok.bmp", img);
  write_dng(dir / "ok.dng", {200, 150, 1, true});
  std::vector<std::string> bad;
  for (auto ext : {"jpg", "png", "tif", "gif", "webp", "bmp", "dng"}) {
    const std::string whole = read_bytes(dir / (std::string("ok.") + ext));
    // The cuts give an empty file, a bare signature (8 bytes for PNG), part of a header, half the
    // file and a file short of its last 3 bytes. The number goes into the file name, and the list
    // of certain failures further down relies on names such as cut8.png.
    for (size_t cut : {size_t{0}, size_t{8}, size_t{40}, whole.size() / 2, whole.size() - 3}) {
      const std::string p = dir / ("cut" + std::to_string(cut) + "." + ext);
      write_bytes(p, whole.substr(0, cut));
      bad.push_back(p);
    }
    // Flipped bytes in the middle of the header area.
    std::string flipped = whole;
    // Every seventh byte from 10 to 199 is inverted. Leaving the first ten alone keeps the
    // signatures of formats such as PNG and GIF, so the damage reaches the header parser.
    for (size_t i = 10; i < std::min<size_t>(flipped.size(), 200); i += 7) flipped[i] = static_cast<char>(~flipped[i]);
    const std::string p = dir / (std::string("flip.") + ext);
    write_bytes(p, flipped);
    bad.push_back(p);
  }
  // Headers that promise more pixels than memory holds.
  std::string png = read_bytes(dir / "ok.png");
  // The PNG size follows the 8-byte signature and the chunk's length and type, 4 bytes each, hence
  // offset 16. Width and height are stored high byte first: 0x000186A0 is 100000.
  png.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));  // 100000 x 100000 (CRC now wrong)
  write_bytes(dir / "huge.png", png);
  std::string bmp = read_bytes(dir / "ok.bmp");
  // Width and height lie at offset 18, after the 14-byte file header and the 4-byte size of the
  // info header.
  bmp.replace(18, 8, le32(200000) + le32(200000));
  write_bytes(dir / "huge.bmp", bmp);
  std::string jpg = read_bytes(dir / "ok.jpg");
  const size_t sof = jpg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  // After the two marker bytes come a 2-byte length and 1 byte of precision, so height and width
  // start at +5. 0xFFDC is 65500.
  jpg.replace(sof + 5, 4, std::string("\xff\xdc\xff\xdc", 4));  // 65500 x 65500
  write_bytes(dir / "huge.jpg", jpg);
  std::string gif = read_bytes(dir / "ok.gif");
  // The logical screen size follows the 6-byte signature, two bytes a side. The frame's own size
  // is left as it was, so the two disagree.
  gif.replace(6, 4, std::string("\xff\xff\xff\xff", 4));  // screen 65535 x 65535
  write_bytes(dir / "huge.gif", gif);
  for (auto n : {"huge.png", "huge.bmp", "huge.jpg", "huge.gif"}) bad.push_back(dir / n);

  for (const auto& p : bad) {
    auto r = call(table(), "read_raw_thumb_data_url", {{"path", p}});
    if (r.ok) continue;  // a cut past the image data may still decode; it must not crash
    EXPECT_TRUE(starts_with(r.error(), kDecodeMsg)) << p << ": " << r.error();
  }
  // The loop above lets a successful answer pass, so the files that must be refused are checked
  // again by name.
  for (auto n : {"cut0.jpg", "cut8.png", "cut40.dng", "huge.png", "huge.bmp", "huge.jpg", "huge.gif"}) {
    auto r = call(table(), "read_raw_thumb_data_url", {{"path", dir / n}});
    EXPECT_FALSE(r.ok) << n;
    EXPECT_TRUE(starts_with(r.error(), kDecodeMsg)) << n << ": " << r.error();
  }
  // Truncated image data of a JPEG is an error, not a grey half.
  const std::string whole = read_bytes(dir / "ok.jpg");
  write_bytes(dir / "half.jpg", whole.substr(0, whole.size() / 2));
  EXPECT_TRUE(starts_with(thumb_error(dir / "half.jpg"), kDecodeMsg));
}

// ----------------------------------------------------------------------------------------
// Decoding is bounded: a header that promises a huge picture, a strip that would be inflated
// again for every band, compressed data that goes on long after the picture, all end at once
// with the decode message instead of costing minutes and gigabytes.

TEST(FilesHostile, HugeOrEndlessImagesAreRefusedBeforeDecoding) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string file;
    std::function<void(const std::string&)> write;
    std::string error;  // the decoder's text
  };
  // The side lengths alone do not decide this: a TIFF of the same 16384x16384 in strips of 64 rows
  // is accepted in LargePicturesWithinTheBoundsDecode.
  const std::string too_big = "Image dimensions 16384x16384 exceed the decoder's memory limit";
  // The two single-strip files are refused for how they are stored, not for their dimensions;
  // over.tif has short strips but is one column too wide. The padded PNG has a single pixel, so a
  // check of dimensions alone would let it through.
  const std::vector<Case> cases = {
      {"16384 x 16384 PNG", "huge.png", [](const std::string& p) { write_large_png(p, 16384, 16384); }, too_big},
      {"16384 x 16384 RLE BMP", "huge.bmp", [](const std::string& p) { write_rle_bmp(p, 16384, 16384); }, too_big},
      {"16384 x 16384 TIFF in one deflate strip", "huge.tif",
       [](const std::string& p) { write_strip_tiff(p, 16384, 16384); },
       "TIFF: the image is stored in strips or tiles too large to read"},
      {"16384 x 6000 TIFF in one deflate strip", "tall-strip.tif",
       [](const std::string& p) { write_strip_tiff(p, 16384, 6000); },
       "TIFF: the image is stored in strips or tiles too large to read"},
      {"16385 x 16384 TIFF in strips of 16 rows", "over.tif",
       [](const std::string& p) { write_strip_tiff(p, 16385, 16384, 16); },
       "Image dimensions 16385x16384 exceed the decoder's memory limit"},
      {"1 x 1 PNG with 8 MiB of empty compressed blocks", "padded.png",
       [](const std::string& p) { write_padded_png(p, 8u << 20); }, "PNG: the file holds far more data than its image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.file;
    c.write(path);
    // The whole text is compared, so a file refused for some other reason, such as a broken
    // fixture, does not count as a pass.
    EXPECT_EQ(thumb_error(path), kDecodeMsg + c.error);
    // Each file goes before the next is written, so the large ones do not pile up on disk.
    std::filesystem::remove(path);
  }
}

// What the bounds leave alone: large pictures stored sensibly, one strip that fits one band, a
// PNG built like the padded one but without the padding.
TEST(FilesPreview, LargePicturesWithinTheBoundsDecode) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string file;
    std::function<void(const std::string&)> write;
    uint32_t width, height;  // of the preview
    bool pattern;            // bright top-left quarter
  };
  // These mark the accepted side of the bounds. The RLE BMP is one even grey and the tiny PNG a
  // single pixel, so only their sizes are checked; the 1x1 picture is also not enlarged.
  const std::vector<Case> cases = {
      {"3000 x 2000 TIFF in one deflate strip", "one.tif",
       [](const std::string& p) { write_strip_tiff(p, 3000, 2000); }, 512, 341, true},
      {"16384 x 16384 TIFF in strips of 64 rows", "banded.tif",
       [](const std::string& p) { write_strip_tiff(p, 16384, 16384, 64); }, 512, 512, true},
      {"8192 x 4096 TIFF in strips of 256 rows", "strips.tif",
       [](const std::string& p) { write_strip_tiff(p, 8192, 4096, 256); }, 512, 256, true},
      {"8192 x 4096 PNG", "large.png", [](const std::string& p) { write_large_png(p, 8192, 4096); }, 512, 256, true},
      {"4000 x 3000 RLE BMP", "rle.bmp", [](const std::string& p) { write_rle_bmp(p, 4000, 3000); }, 512, 384, false},
      {"1 x 1 PNG of stored blocks", "tiny.png", [](const std::string& p) { write_padded_png(p, 0); }, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.file;
    c.write(path);
    const JpegInfo j = thumb(path);
    EXPECT_EQ(j.image.width, c.width);
    EXPECT_EQ(j.image.height, c.height);
    if (c.pattern) {
      // The quarters are compared with each other and not with fixed levels, because the PNG is
      // black and white while the TIFFs are grey. The two right-hand quarters are both ground and
      // must match closely.
      EXPECT_GT(quarter_mean(j.image, 0), quarter_mean(j.image, 3) + 50);
      EXPECT_NEAR(quarter_mean(j.image, 1), quarter_mean(j.image, 3), 5);
    }
  }
}

// A JPEG whose data ends before its picture does is refused, wherever it was cut: in its
// header (a 320 x 240 photo cut at 200 bytes), in its one scan, or between the scans of a
// progressive file.
TEST(FilesHostile, AJpegThatEndsBeforeItsPictureIsRefused) {
  TempDir dir;
  const RgbImage img = pattern_image(320, 240);
  write_jpeg(dir / "baseline.jpg", img, 90);
  write_jpeg(dir / "progressive.jpg", img, 90, 0, true);
  const std::string baseline = read_bytes(dir / "baseline.jpg");
  const std::string progressive = read_bytes(dir / "progressive.jpg");
  // FF DA marks the start of a scan. Compressed data follows it, so scan + 200 lies past the scan
  // header, among the first rows.
  const size_t scan = baseline.find("\xff\xda");
  ASSERT_NE(scan, std::string::npos);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The progressive cuts matter because the early scans already hold a coarse version of the whole
  // picture, which a lenient decoder could return as if it were complete.
  const std::vector<Case> cases = {
      {"cut at 200 bytes", baseline.substr(0, 200)},
      {"cut in the scan's first rows", baseline.substr(0, scan + 200)},
      {"cut before the scan's last rows", baseline.substr(0, baseline.size() - 200)},
      {"progressive, cut after its first scans", progressive.substr(0, progressive.size() / 2)},
      {"progressive, cut in its last scan", progressive.substr(0, progressive.size() - 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir / "cut.jpg", c.bytes);
    // Several box sizes are tried, since a small preview must not succeed by skipping the detail
    // that is missing. The explicit null stands for the default of 512.
    for (json max : {json(nullptr), json(64), json(2048)}) {
      auto r = call(table(), "read_raw_thumb_data_url", {{"path", dir / "cut.jpg"}, {"max", max}});
      EXPECT_FALSE(r.ok) << max;
      EXPECT_TRUE(starts_with(r.error(), kDecodeMsg)) << r.error();
    }
  }
  // The whole files decode.
  EXPECT_EQ(thumb(dir / "baseline.jpg").image.width, 320u);
  // Without these two checks the refusals above could come from fixtures that do not decode even
  // when whole.
  EXPECT_EQ(thumb(dir / "progressive.jpg").image.width, 320u);
}

}  // namespace
}  // namespace kestro::files
