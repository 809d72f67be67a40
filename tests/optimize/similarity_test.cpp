// The grey grid, the 8×8 SSIM and the streaming grid decode that measures every candidate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "optimize/jpeg_codec.h"
#include "optimize/similarity.h"
#include "test_images.h"

namespace kestro::optimize {
namespace {

using testing::Layout;
using testing::Pattern;

TEST(OptimizeSimilarity, GridSizeAndSampledPixels) {
  struct Case {
    uint32_t w, h;
    uint32_t gw, gh;
    uint32_t last_x, last_y;  // source column / row of the last grid cell
  };
  const std::vector<Case> cases = {
      {640, 480, 640, 480, 639, 479},  // small pictures are copied cell for pixel
      {1024, 1024, 1024, 1024, 1023, 1023}, {6000, 4000, 1024, 683, 5994, 3996},  // c = 5.859375
      {2000, 7, 1024, 4, 1998, 5},                                                // 7 / 1.953125 = 3.58 → 4
      {4000, 1, 1024, 1, 3996, 0},                                                // a height that rounds to 0 becomes 1
      {1025, 3, 1024, 3, 1023, 2},  // 1023 · 1.0009765625 rounds down to 1023
      {3, 3000, 1, 1024, 0, 2997},
  };
  for (const auto& c : cases) {
    const GridGeometry g = grid_geometry(c.w, c.h);
    EXPECT_EQ(g.width, c.gw) << c.w << "x" << c.h;
    EXPECT_EQ(g.height, c.gh) << c.w << "x" << c.h;
    EXPECT_EQ(g.src_x.back(), c.last_x) << c.w << "x" << c.h;
    EXPECT_EQ(g.src_y.back(), c.last_y) << c.w << "x" << c.h;
  }
}

TEST(OptimizeSimilarity, GreyLevelWeightsAndRounding) {
  struct Case {
    uint8_t r, g, b, grey;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 0},     {255, 255, 255, 255}, {255, 0, 0, 76},  // 76.245
      {0, 255, 0, 150},                                         // 149.685
      {0, 0, 255, 29},                                          // 29.07
      {1, 1, 1, 1},     {10, 20, 30, 18},                       // 17.9 → 18
  };
  for (const auto& c : cases)
    EXPECT_EQ(grey_level(c.r, c.g, c.b), c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  // Every colour gets the level of the floating-point formula, exact halves included.
  size_t differ = 0, halves = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        const double v = std::clamp(std::round(0.114 * b + (0.587 * g + 0.299 * r)), 0.0, 255.0);
        if (grey_level(uint8_t(r), uint8_t(g), uint8_t(b)) != uint8_t(v)) ++differ;
        if ((114 * b + 587 * g + 299 * r) % 1000 == 500) ++halves;
      }
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(halves, 0u);  // the floating-point path is taken

  // The grid takes the pixel at the scaled position, unfiltered.
  Picture p;
  p.width = 2048;
  p.height = 2;
  p.rgb.assign(size_t(p.width) * p.height * 3, 0);
  for (uint32_t x = 0; x < p.width; x += 2) p.rgb[x * 3] = 255;  // red on even columns, row 0
  const LumaGrid g = luma_grid(p);
  ASSERT_EQ(g.width, 1024u);
  ASSERT_EQ(g.height, 1u);
  for (uint32_t k = 0; k < g.width; ++k) ASSERT_EQ(g.pixels[k], 76) << k;
}

TEST(OptimizeSimilarity, SsimOfBlocks) {
  const uint32_t w = 16, h = 8;
  std::vector<uint8_t> a(w * h), b(w * h);
  for (uint32_t i = 0; i < w * h; ++i) a[i] = uint8_t((i * 37) % 251);
  EXPECT_DOUBLE_EQ(ssim_8x8(a.data(), a.data(), w, h), 1.0);

  // Hand-computed: left block a constant 100 against 110, right block identical.
  std::fill(a.begin(), a.end(), 100);
  b = a;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) b[y * w + x] = 110;
  const double c1 = 6.502500000000001, c2 = 58.522499999999994;
  const double left = (c2 * (2 * 100.0 * 110 + c1)) / (c2 * (100.0 * 100 + 110.0 * 110 + c1));
  EXPECT_DOUBLE_EQ(ssim_8x8(a.data(), b.data(), w, h), (left + 1.0) / 2);

  // Cells right of the last whole block and below the last whole band are ignored.
  const uint32_t w2 = 12, h2 = 13;
  std::vector<uint8_t> x(w2 * h2, 50), y(w2 * h2, 50);
  for (uint32_t r = 0; r < h2; ++r)
    for (uint32_t c = 0; c < w2; ++c)
      if (c >= 8 || r >= 8) y[r * w2 + c] = 255;
  EXPECT_DOUBLE_EQ(ssim_8x8(x.data(), y.data(), w2, h2), 1.0);

  // No whole block: 1.0 whatever the cells hold.
  std::vector<uint8_t> z(7 * 100, 0), o(7 * 100, 255);
  EXPECT_DOUBLE_EQ(ssim_8x8(z.data(), o.data(), 7, 100), 1.0);
  EXPECT_DOUBLE_EQ(ssim_8x8(z.data(), o.data(), 100, 7), 1.0);
}

TEST(OptimizeSimilarity, StreamingGridEqualsGridOfTheWholeDecode) {
  struct Case {
    uint32_t w, h;
    Layout layout;
  };
  const std::vector<Case> cases = {
      {333, 211, Layout::Rgb},  {2100, 37, Layout::Rgb},   {1500, 1100, Layout::Progressive},
      {97, 1301, Layout::Grey}, {1030, 515, Layout::Cmyk}, {1, 1, Layout::Rgb},
  };
  for (const auto& c : cases) {
    const auto jpeg = testing::synth_jpeg(c.w, c.h, 85, Pattern::Photo, c.layout);
    const LumaGrid whole = luma_grid(decode_jpeg_rgb(jpeg));
    const LumaGrid streamed = decode_luma_grid(jpeg);
    EXPECT_EQ(streamed.width, whole.width) << c.w << "x" << c.h;
    EXPECT_EQ(streamed.height, whole.height) << c.w << "x" << c.h;
    EXPECT_EQ(streamed.pixels, whole.pixels) << c.w << "x" << c.h;
  }
}

TEST(OptimizeSimilarity, GridDecodedAlongsideTheEncoderMatchesTheSeparateSteps) {
  struct Case {
    uint32_t w, h;
    Pattern pattern;
    int q;
  };
  // From one encoder buffer to many (noise at quality 100 writes several 64 KiB chunks).
  for (const auto& c :
       std::vector<Case>{{8, 8, Pattern::Flat, 50}, {300, 200, Pattern::Photo, 80}, {900, 700, Pattern::Noise, 100}}) {
    const Picture p = testing::synth_picture(c.w, c.h, c.pattern);
    const std::vector<KeptSegment> segs = {{1, testing::sample_exif(3)}};
    const auto plain = encode_jpeg(p, c.q, segs, JpegDensity{1, 300, 300});
    const MeasuredEncoding m = encode_and_decode_grid(p, c.q, segs, JpegDensity{1, 300, 300}, 1000);
    EXPECT_EQ(m.bytes, plain) << c.w << "x" << c.h;
    ASSERT_TRUE(m.grid.has_value()) << m.grid_error;
    EXPECT_EQ(m.grid->pixels, decode_luma_grid(plain).pixels) << c.w << "x" << c.h;
  }
  // An encoder that fails ends the decoder waiting beside it, and its message is thrown.
  Picture broken;
  broken.width = 10;
  broken.height = 10;
  try {
    encode_and_decode_grid(broken, 80, {}, std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const CommandError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Falha ao iniciar a compressão: ", 0), 0u);
  }
}

// A candidate held as its quantised blocks is measured on the grid a full encode and decode of
// the same quality gives: the same picture sizes (odd, tiny, wider than the grid, chroma one or
// two samples wide), noise that drives the colour conversion to its limits, and the lowest and
// highest qualities. Quantising again from the planes kept by a first quantisation (at another
// quality) gives the same blocks as starting from the picture's rows.
TEST(OptimizeSimilarity, GridOfQuantisedBlocksEqualsTheGridOfTheEncodedBytes) {
  struct Case {
    uint32_t w, h;
    Pattern pattern;
    int q;
  };
  const std::vector<Case> cases = {
      {1, 1, Pattern::Photo, 80},       {4, 4, Pattern::Noise, 80},       {5, 3, Pattern::Noise, 90},
      {6, 9, Pattern::Noise, 1},        {17, 33, Pattern::Photo, 50},     {333, 211, Pattern::Photo, 92},
      {640, 480, Pattern::Noise, 100},  {641, 479, Pattern::Noise, 1},    {2100, 37, Pattern::Photo, 71},
      {1501, 1103, Pattern::Noise, 60}, {1030, 2049, Pattern::Photo, 85}, {1200, 900, Pattern::Flat, 50},
  };
  const auto same_blocks = [](const QuantisedPicture& a, const QuantisedPicture& b) {
    return a.headers == b.headers && a.block_count == b.block_count &&
           std::equal(a.blocks.get(), a.blocks.get() + a.block_count * 64, b.blocks.get());
  };
  QuantisedPicture reuse;  // storage handed from case to case, larger and smaller, never cleared
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " q" + std::to_string(c.q));
    const Picture p = testing::synth_picture(c.w, c.h, c.pattern, c.w);
    MeasuredQuantisation m = quantise_and_decode_grid(p, c.q, JpegDensity{1, 300, 300}, std::move(reuse));
    ASSERT_TRUE(m.grid.has_value()) << m.grid_error;
    const LumaGrid expected = decode_luma_grid(encode_jpeg(p, c.q, {}, JpegDensity{1, 300, 300}));
    EXPECT_EQ(m.grid->width, expected.width);
    EXPECT_EQ(m.grid->height, expected.height);
    EXPECT_EQ(m.grid->pixels, expected.pixels);
    EXPECT_EQ(m.coefficients.quality, c.q);

    SamplePlanes planes;
    const MeasuredQuantisation first = quantise_and_decode_grid(p, 97, JpegDensity{1, 300, 300}, {}, &planes);
    ASSERT_TRUE(planes.ready);
    const MeasuredQuantisation again = quantise_and_decode_grid(p, c.q, JpegDensity{1, 300, 300}, {}, &planes);
    ASSERT_TRUE(again.grid.has_value()) << again.grid_error;
    EXPECT_EQ(again.grid->pixels, expected.pixels);
    EXPECT_TRUE(same_blocks(again.coefficients, m.coefficients));
    EXPECT_FALSE(same_blocks(first.coefficients, m.coefficients));  // another quality: other blocks
    reuse = std::move(m.coefficients);
  }
  // An encoder that fails ends the decoder waiting beside it, and its message is thrown.
  Picture broken;
  broken.width = 10;
  broken.height = 10;
  try {
    quantise_and_decode_grid(broken, 80, std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const CommandError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Falha ao iniciar a compressão: ", 0), 0u);
  }
}

}  // namespace
}  // namespace kestro::optimize
