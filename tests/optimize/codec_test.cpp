// Decoding untrusted input and encoding with kept segments and density.
#include <gtest/gtest.h>

#include "base/error.h"
#include "optimize/jpeg_codec.h"
#include "optimize/memory_pool.h"
#include "optimize/metadata.h"
#include "test_images.h"

namespace kestro::optimize {
namespace {

using testing::ByteVec;
using testing::Layout;
using testing::Pattern;

std::string decode_error(const ByteVec& bytes, const DecodeLimits& limits = {}) {
  try {
    decode_jpeg_rgb(bytes, limits);
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

TEST(OptimizeCodec, BadInputAnswersTheDecoderMessages) {
  const ByteVec good = testing::synth_jpeg(64, 48, 90);
  ByteVec png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  ByteVec header_cut(good.begin(), good.begin() + 20);
  ByteVec scan_cut(good.begin(), good.begin() + long(good.size() * 3 / 4));
  ByteVec no_eoi(good.begin(), good.end() - 2);
  const ByteVec prog = testing::synth_jpeg(64, 48, 90, Pattern::Photo, Layout::Progressive);
  ByteVec prog_cut(prog.begin(), prog.begin() + long(prog.size() / 2));
  size_t third_scan = 0;
  for (size_t i = 2, seen = 0; i + 1 < prog.size(); ++i)
    if (prog[i] == 0xFF && prog[i + 1] == 0xDA && ++seen == 3) {
      third_scan = i;
      break;
    }
  ASSERT_GT(third_scan, 0u);
  ByteVec prog_scans_missing(prog.begin(), prog.begin() + long(third_scan));

  struct Case {
    const char* name;
    ByteVec bytes;
    std::string prefix;  // "" means: decodes
  };
  const std::vector<Case> cases = {
      {"empty file", {}, "JPEG inválido: "},
      {"PNG named .jpg", png, "JPEG inválido: Not a JPEG file"},
      {"text", ByteVec{'h', 'e', 'l', 'l', 'o'}, "JPEG inválido: "},
      {"cut inside the headers", header_cut, "JPEG inválido: "},
      {"cut inside the scan", scan_cut, "Falha ao decodificar JPEG: "},
      {"progressive cut inside a scan", prog_cut, "Falha ao decodificar JPEG: "},
      {"progressive cut before its third scan", prog_scans_missing, "Falha ao decodificar JPEG: "},
      {"whole file", good, ""},
      {"only the end marker missing", no_eoi, ""},
  };
  for (const auto& c : cases) {
    const std::string err = decode_error(c.bytes);
    if (c.prefix.empty()) {
      EXPECT_EQ(err, "") << c.name;
    } else {
      EXPECT_EQ(err.rfind(c.prefix, 0), 0u) << c.name << ": " << err;
      EXPECT_GT(err.size(), std::string(c.prefix).size()) << c.name << ": the decoder's text follows";
    }
  }
}

TEST(OptimizeCodec, OversizedPictureIsRefusedBeforeAllocating) {
  // A header claiming 60000 × 60000 pixels: refused from the header alone.
  ByteVec jpeg = testing::synth_jpeg(16, 16, 90);
  for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = 0xEA, jpeg[i + 6] = 0x60, jpeg[i + 7] = 0xEA, jpeg[i + 8] = 0x60;
      break;
    }
  }
  EXPECT_EQ(decode_error(jpeg).rfind("Falha ao decodificar JPEG: ", 0), 0u);
  DecodeLimits tight;
  tight.max_rgb_bytes = 16 * 16 * 3 - 1;
  EXPECT_NE(decode_error(testing::synth_jpeg(16, 16, 90), tight), "");
}

TEST(OptimizeCodec, ColourModelsBecomeRgb) {
  const Picture src = testing::synth_picture(40, 24, Pattern::Flat);
  struct Case {
    Layout layout;
    int tolerance;
  };
  for (const auto& c :
       std::vector<Case>{{Layout::Rgb, 3}, {Layout::Grey, 0}, {Layout::Cmyk, 3}, {Layout::Progressive, 3}}) {
    const Picture p = decode_jpeg_rgb(testing::write_jpeg(src, 95, c.layout));
    ASSERT_EQ(p.width, 40u);
    ASSERT_EQ(p.height, 24u);
    ASSERT_EQ(p.rgb.size(), 40u * 24 * 3);
    const uint8_t* px = &p.rgb[(10 * 40 + 20) * 3];
    if (c.layout == Layout::Grey) {
      EXPECT_EQ(px[0], px[1]);
      EXPECT_EQ(px[1], px[2]);
      EXPECT_NEAR(px[0], grey_level(90, 140, 200), 2);
    } else {
      EXPECT_NEAR(px[0], 90, c.tolerance) << int(c.layout);
      EXPECT_NEAR(px[1], 140, c.tolerance) << int(c.layout);
      EXPECT_NEAR(px[2], 200, c.tolerance) << int(c.layout);
    }
  }
}

TEST(OptimizeCodec, EncodingCarriesSegmentsAfterTheJfifHeaderAndTheDensity) {
  const Picture p = testing::synth_picture(50, 30);
  const std::vector<KeptSegment> segs = {{1, testing::sample_exif(6)}, {2, {'I', 'C', 'C'}}, {1, {}}};
  const auto out = encode_jpeg(p, 80, segs, JpegDensity{2, 118, 59});
  // SOI, the library's JFIF APP0, then the kept segments in order, then the tables.
  ASSERT_GE(out.size(), 20u);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xD8);
  EXPECT_EQ(out[3], 0xE0);
  EXPECT_EQ(collect_app_segments(out), segs);
  EXPECT_EQ(output_density(out), (JpegDensity{2, 118, 59}));
  const size_t after_app0 = 4 + ((out[4] << 8) | out[5]);
  EXPECT_EQ(out[after_app0 + 1], 0xE1);

  // Without a density the library's defaults stay (aspect 1:1).
  EXPECT_EQ(output_density(encode_jpeg(p, 80, {}, std::nullopt)), (JpegDensity{0, 1, 1}));
  // Units outside 1 and 2 are written as 0.
  EXPECT_EQ(output_density(encode_jpeg(p, 80, {}, JpegDensity{9, 3, 4})), (JpegDensity{0, 3, 4}));

  // A greyscale input is written as a three-component JPEG.
  const Picture grey = decode_jpeg_rgb(testing::write_jpeg(p, 90, Layout::Grey));
  const auto colour = encode_jpeg(grey, 80, {}, std::nullopt);
  for (size_t i = 2; i + 9 < colour.size(); ++i) {
    if (colour[i] == 0xFF && colour[i + 1] == 0xC0) {
      EXPECT_EQ(colour[i + 9], 3);
      break;
    }
  }
}

TEST(OptimizeCodec, QualityOrdersSizeAndTheBufferFollowsThePictureSize) {
  const Picture p = testing::synth_picture(120, 80);
  EXPECT_LT(encode_jpeg(p, 30, {}, std::nullopt).size(), encode_jpeg(p, 90, {}, std::nullopt).size());
  EXPECT_LT(encode_jpeg(p, 1, {}, std::nullopt).size(), encode_jpeg(p, 100, {}, std::nullopt).size());

  struct Case {
    uint32_t w, h;
    size_t size;
  };
  for (const auto& c : std::vector<Case>{{1, 1, 4096},
                                         {256, 128, 4096},     // 4096 + 4095 → 8191 → 4096
                                         {256, 256, 8192},     // 8192 + 4095 → 12287 → 8192
                                         {1000, 1000, 65536},  // 129095 → 126976, capped
                                         {6000, 4000, 65536}}) {
    EXPECT_EQ(encoder_buffer_size(c.w, c.h), c.size) << c.w << "x" << c.h;
  }
  // A picture much larger than one buffer still encodes whole.
  const Picture big = testing::synth_picture(700, 500, Pattern::Noise);
  const auto out = encode_jpeg(big, 95, {}, std::nullopt);
  EXPECT_GT(out.size(), 65536u);
  EXPECT_EQ(decode_jpeg_rgb(out).width, 700u);
}

// The lossless rewrite of a large picture writes in full only the kind its sample of rows shows
// to be smaller (the optimised baseline unless progressive is clearly smaller); a small picture
// is written both ways. Either way the result is never larger than the optimised baseline.
TEST(OptimizeCodec, CompactRewriteWritesOnlyTheSmallerKindOfALargePicture) {
  const std::vector<KeptSegment> segments = {{1, ByteVec(40, 'x')}};
  struct Case {
    const char* name;
    Picture picture;
    int quality;
    bool sampled;  // large enough to be sampled
  };
  const std::vector<Case> cases = {
      {"photo-like, large", testing::synth_picture(1600, 1600, Pattern::Photo, 3), 85, true},
      {"one colour, large: baseline", testing::synth_picture(1600, 1600, Pattern::Flat), 85, true},
      {"noise, large: progressive", testing::synth_picture(1200, 1600, Pattern::Noise, 5), 70, true},
      {"photo-like, small: both written", testing::synth_picture(640, 480, Pattern::Photo, 3), 85, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteVec fast = encode_jpeg(c.picture, c.quality, segments, std::nullopt);
    const ByteVec progressive = transcode_jpeg(fast, segments, EntropyCoding::progressive);
    const ByteVec optimised = transcode_jpeg(fast, segments, EntropyCoding::optimised);
    CompactChoice choice;
    const ByteVec compact = compact_jpeg(fast, segments, &choice);
    EXPECT_EQ(choice.sampled, c.sampled);
    if (c.sampled) {
      EXPECT_NE(choice.progressive, choice.optimised);  // one kind written in full, never both
      EXPECT_EQ(compact, choice.progressive ? progressive : optimised);
    } else {
      EXPECT_TRUE(choice.progressive && choice.optimised);
    }
    EXPECT_LE(compact.size(), optimised.size());
    const double ratio = double(progressive.size()) / double(optimised.size());
    if (!c.sampled || ratio < 0.985 || ratio > 1.015) {
      EXPECT_EQ(compact, ratio < 1.0 ? progressive : optimised) << "progressive/optimised " << ratio;
    }
    EXPECT_EQ(decode_jpeg_rgb(compact).rgb, decode_jpeg_rgb(fast).rgb);
    EXPECT_EQ(collect_app_segments(compact).size(), 1u);
  }
}

// The kept encoding written from its quantised coefficients is the file the two-pass way made
// (a fast encode read back and written again, the smaller of that and the fast encode kept): on a
// large picture where the progressive rewrite wins, one where the baseline wins, a small one
// written every way, and sizes that leave partial blocks at the edges.
TEST(OptimizeCodec, KeptEncodingFromItsCoefficientsEqualsTheTwoPassResult) {
  const std::vector<KeptSegment> segments = {{1, testing::sample_exif(6)}, {2, ByteVec(30, 'i')}};
  const JpegDensity density{1, 300, 300};
  struct Case {
    const char* name;
    Picture picture;
    int quality;
    int kind;  // what a large picture's sample chooses: 1 progressive, 2 optimised baseline; 0: not checked
  };
  const std::vector<Case> cases = {
      {"noise, large: progressive", testing::synth_picture(1200, 1600, Pattern::Noise, 5), 70, 1},
      {"one colour, large: baseline", testing::synth_picture(1600, 1600, Pattern::Flat), 85, 2},
      {"photo-like, large, partial blocks", testing::synth_picture(1601, 1539, Pattern::Photo, 3), 78, 0},
      {"photo-like, small", testing::synth_picture(640, 480, Pattern::Photo, 3), 85, 0},
      {"tiny", testing::synth_picture(7, 5, Pattern::Noise, 2), 60, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteVec fast = encode_jpeg(c.picture, c.quality, segments, density);
    CompactChoice before;
    ByteVec two_pass = compact_jpeg(fast, segments, &before);
    if (fast.size() <= two_pass.size()) two_pass = fast;

    const MeasuredQuantisation m = quantise_and_decode_grid(c.picture, c.quality, density);
    CompactChoice now;
    const ByteVec written = write_compact(m.coefficients, segments, &now, fast.size());
    EXPECT_EQ(written, two_pass);
    EXPECT_EQ(now.sampled, before.sampled);
    EXPECT_EQ(now.progressive, before.progressive);
    EXPECT_EQ(now.optimised, before.optimised);
    if (c.kind != 0) {
      EXPECT_TRUE(now.sampled);
      EXPECT_EQ(now.progressive, c.kind == 1);
      EXPECT_EQ(now.optimised, c.kind == 2);
    }
    EXPECT_EQ(decode_jpeg_rgb(written).rgb, decode_jpeg_rgb(fast).rgb);
    EXPECT_EQ(collect_app_segments(written).size(), segments.size());
    EXPECT_EQ(output_density(written), density);
  }
}

// Buffers given back while a job runs serve the next request they fit (without wasting more than
// half of themselves); when the last job ends, or when none runs, nothing is kept.
TEST(OptimizePool, KeepsBuffersOnlyWhileAJobRuns) {
  constexpr size_t kMiB = size_t(1) << 20;
  ASSERT_EQ(pool_kept_bytes(), 0u);
  {
    const PoolUser first;
    void* a = pool_take(8 * kMiB);
    static_cast<char*>(a)[8 * kMiB - 1] = 7;
    pool_give(a, 8 * kMiB);
    EXPECT_EQ(pool_kept_bytes(), 8 * kMiB);
    void* small = pool_take(3 * kMiB);  // would waste more than half of the kept one
    EXPECT_NE(small, a);
    void* fits = pool_take(5 * kMiB);
    EXPECT_EQ(fits, a);
    EXPECT_EQ(pool_kept_bytes(), 0u);
    {
      const PoolUser second;
      pool_give(fits, 5 * kMiB);  // the whole mapping goes back, not the size asked for
      EXPECT_EQ(pool_kept_bytes(), 8 * kMiB);
    }
    EXPECT_EQ(pool_kept_bytes(), 8 * kMiB);  // one job still runs
    pool_give(small, 3 * kMiB);
    EXPECT_EQ(pool_kept_bytes(), 11 * kMiB);
  }
  EXPECT_EQ(pool_kept_bytes(), 0u);
  void* alone = pool_take(4 * kMiB);
  pool_give(alone, 4 * kMiB);
  EXPECT_EQ(pool_kept_bytes(), 0u);
}

}  // namespace
}  // namespace kestro::optimize
