// Reading APP1/APP2 segments, the pixel density and the orientation from untrusted bytes.
#include <gtest/gtest.h>

#include "optimize/metadata.h"
#include "test_images.h"

namespace kestro::optimize {
namespace {

using testing::ByteVec;
using testing::ExifBuilder;
using testing::jfif_payload;
using testing::segment;

// Checks the metadata readers on small byte strings put together by hand. The tests join markers
// and segments with cat(), build EXIF blocks through exif_with(), exif_raw() or ExifBuilder, and
// run most cases from tables that pair the bytes with the expected answer. Malformed input is
// expected to give an empty list or no value, never an error. The density tests also settle
// precedence: a usable JFIF header is taken first, and EXIF is consulted only when there is none.
ByteVec soi() {
  return {0xFF, 0xD8};
}
ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const ByteVec kEoi = {0xFF, 0xD9};
// A complete segment: the length 8 covers its own two bytes and the six that follow. A walk that
// failed to stop at the scan would land exactly on whatever comes next and wrongly collect it.
const ByteVec kSos = {0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6};

struct SegmentCase {
  const char* name;
  ByteVec bytes;
  std::vector<KeptSegment> expected;
};

TEST(OptimizeMetadata, CollectsApp1AndApp2InFileOrderUpToTheScan) {
  const ByteVec exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
  const ByteVec icc = {'I', 'C', 'C', '_', 1};
  // The steps differ by marker. 0xFF 0x01 and 0xFF 0xD3 have no length and take two bytes. In the
  // fill byte case the second 0xFF is taken as the marker code with length 4, so the walk moves 2
  // + 4 = 6 bytes and lands on the APP1. When the walk breaks off, segments already collected are
  // kept, as the case with length 0xFFFF shows.
  const std::vector<SegmentCase> cases = {
      {"empty input", {}, {}},
      {"single byte", {0xFF}, {}},
      {"no SOI", cat({{0xFF, 0xD9}, segment(0xE1, exif)}), {}},
      {"APP1 then APP2, others skipped",
       cat({soi(), segment(0xE0, jfif_payload(1, 72, 72)), segment(0xE1, exif), segment(0xED, {1, 2}),
            segment(0xE2, icc), segment(0xFE, {'c'}), kEoi}),
       {{1, exif}, {2, icc}}},
      {"empty APP1 payload kept", cat({soi(), segment(0xE1, {}), kEoi}), {{1, {}}}},
      {"segments after SOS ignored", cat({soi(), segment(0xE2, icc), kSos, segment(0xE1, exif)}), {{2, icc}}},
      {"walk stops at EOI", cat({soi(), kEoi, segment(0xE1, exif)}), {}},
      {"markers without length are stepped over",
       cat({soi(), {0xFF, 0x01}, {0xFF, 0xD3}, segment(0xE1, exif), kEoi}),
       {{1, exif}}},
      {"fill byte is read as a marker with a length",
       cat({soi(), {0xFF, 0xFF, 0x00, 0x04, 0xAA, 0xBB}, segment(0xE1, exif), kEoi}),
       {{1, exif}}},
      {"non-marker byte stops the walk", cat({soi(), {0x00, 0xE1, 0x00, 0x04, 0, 0}, segment(0xE1, exif)}), {}},
      {"length below 2 stops the walk", cat({soi(), {0xFF, 0xE1, 0x00, 0x01}, segment(0xE1, exif)}), {}},
      {"length past the end stops the walk",
       cat({soi(), segment(0xE2, icc), {0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x'}}),
       {{2, icc}}},
      {"segment ending exactly at the end is kept", cat({soi(), segment(0xE1, exif)}), {{1, exif}}},
      {"fewer than four bytes left ends the walk", cat({soi(), segment(0xE2, icc), {0xFF, 0xE1, 0x00}}), {{2, icc}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collect_app_segments(c.bytes), c.expected) << c.name;
  }
}

// An expected nullopt means that no usable density was found. The first number of a JpegDensity is
// the unit: 0 for a bare aspect ratio, 1 per inch, 2 per centimetre.
struct DensityCase {
  const char* name;
  ByteVec bytes;
  std::optional<JpegDensity> expected;
};

// Builds an APP1 segment holding just the resolution tags that are given; an empty optional leaves
// its tag out, which is how missing fields are tested.
ByteVec exif_with(bool le, std::optional<std::pair<uint32_t, uint32_t>> xres,
                  std::optional<std::pair<uint32_t, uint32_t>> yres, std::optional<uint16_t> unit) {
  ExifBuilder b;
  b.little_endian = le;
  if (xres) b.entries.push_back({282, 5, 1, 0});
  if (yres) b.entries.push_back({283, 5, 1, 0});
  if (unit) b.entries.push_back({296, 3, 1, *unit});
  // A rational takes eight bytes and does not fit in its entry, so the entry stores an offset to
  // it. The entries are all added before any offset is taken, as a later one would lengthen the
  // table. i follows the same order as above, so Y uses entry 0 when X is absent.
  size_t i = 0;
  if (xres) b.entries[i++].value = b.add_rational(xres->first, xres->second);
  if (yres) b.entries[i++].value = b.add_rational(yres->first, yres->second);
  return segment(0xE1, b.payload());
}

// Wraps a hand-made TIFF block in the Exif prefix, for damaged headers given byte by byte.
ByteVec exif_raw(const ByteVec& tiff) {
  ByteVec p = {'E', 'x', 'i', 'f', 0, 0};
  p.insert(p.end(), tiff.begin(), tiff.end());
  return segment(0xE1, p);
}

TEST(OptimizeMetadata, DensityFromJfifHeader) {
  // An unusable APP0 does not end the search, so a later valid one counts. JFIF also wins when the
  // EXIF segment stands before it. The short payload has 11 bytes and lacks the last byte of the Y
  // density. Unlike collect_app_segments, this pass accepts input that does not begin with SOI.
  const std::vector<DensityCase> cases = {
      {"dpi", cat({soi(), segment(0xE0, jfif_payload(1, 300, 300)), kEoi}), JpegDensity{1, 300, 300}},
      {"dots per cm, unequal", cat({soi(), segment(0xE0, jfif_payload(2, 118, 59)), kEoi}), JpegDensity{2, 118, 59}},
      {"aspect only 1x1 is valid", cat({soi(), segment(0xE0, jfif_payload(0, 1, 1)), kEoi}), JpegDensity{0, 1, 1}},
      {"units 3 falls through to nothing", cat({soi(), segment(0xE0, jfif_payload(3, 300, 300)), kEoi}), std::nullopt},
      {"zero x density", cat({soi(), segment(0xE0, jfif_payload(1, 0, 300)), kEoi}), std::nullopt},
      {"payload shorter than 12", cat({soi(), segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 72, 0}), kEoi}),
       std::nullopt},
      {"JFXX is not JFIF", cat({soi(), segment(0xE0, {'J', 'F', 'X', 'X', 0, 1, 1, 1, 0, 72, 0, 72}), kEoi}),
       std::nullopt},
      {"second APP0 after a bad one",
       cat({soi(), segment(0xE0, jfif_payload(7, 1, 1)), segment(0xE0, jfif_payload(1, 240, 240)), kEoi}),
       JpegDensity{1, 240, 240}},
      {"JFIF wins over EXIF", cat({soi(), exif_with(true, {{300, 1}}, {}, {}), segment(0xE0, jfif_payload(1, 96, 96))}),
       JpegDensity{1, 96, 96}},
      {"first two bytes not examined by the JFIF pass",
       cat({{0x00, 0x00}, segment(0xE0, jfif_payload(1, 150, 150)), kEoi}), JpegDensity{1, 150, 150}},
      {"JFIF after SOS not read", cat({soi(), kSos, segment(0xE0, jfif_payload(1, 150, 150))}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(output_density(c.bytes), c.expected) << c.name;
}

TEST(OptimizeMetadata, DensityFromExifResolution) {
  // Puts a JFIF header with zero densities in front, so these cases also show that an unusable
  // header falls through to EXIF.
  const auto in = [](ByteVec app1) { return cat({soi(), segment(0xE0, jfif_payload(1, 0, 0)), app1, kEoi}); };
  // X decides whether there is a density at all: 72/0 on X gives none even with a good Y, while a
  // missing Y takes the value of X. Fractions are cut to whole numbers, 1000/3 to 333, and the
  // result has to lie between 1 and 65535. EXIF unit 3 becomes unit 2, and the other units shown
  // become 1.
  const std::vector<DensityCase> cases = {
      {"300/1 without Y or unit is 300x300 dpi", in(exif_with(true, {{300, 1}}, {}, {})), JpegDensity{1, 300, 300}},
      {"big-endian block", in(exif_with(false, {{300, 1}}, {{150, 1}}, {})), JpegDensity{1, 300, 150}},
      {"unit 3 means per centimetre", in(exif_with(true, {{300, 1}}, {}, 3)), JpegDensity{2, 300, 300}},
      {"unit 1 still reads as per inch", in(exif_with(true, {{72, 1}}, {}, 1)), JpegDensity{1, 72, 72}},
      {"fraction rounds down", in(exif_with(true, {{1000, 3}}, {}, {})), JpegDensity{1, 333, 333}},
      {"zero denominator ignored", in(exif_with(true, {{72, 0}}, {}, {})), std::nullopt},
      {"zero denominator on X leaves Y alone", in(exif_with(true, {{72, 0}}, {{96, 1}}, {})), std::nullopt},
      {"70000 is out of range", in(exif_with(true, {{70000, 1}}, {}, {})), std::nullopt},
      {"zero is out of range", in(exif_with(true, {{0, 1}}, {}, {})), std::nullopt},
      {"Y out of range", in(exif_with(true, {{300, 1}}, {{65536, 1}}, {})), std::nullopt},
      {"65535 is in range", in(exif_with(true, {{65535, 1}}, {}, {})), JpegDensity{1, 65535, 65535}},
      {"no resolution tags", in(exif_with(true, {}, {}, 3)), std::nullopt},
      {"non-EXIF APP1 (XMP) first, EXIF second",
       in(cat({segment(0xE1, {'h', 't', 't', 'p', 0}), exif_with(true, {{200, 1}}, {}, {})})),
       JpegDensity{1, 200, 200}},
      {"only the first EXIF segment counts",
       in(cat({exif_with(true, {}, {}, {}), exif_with(true, {{200, 1}}, {}, {})})), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(output_density(c.bytes), c.expected) << c.name;
}

TEST(OptimizeMetadata, HostileExifNeverReadsOutsideTheBlock) {
  // Every case is read from an exact-size heap copy, so a read past the end is caught by the
  // sanitizer build and by the fuzzer; here the answer must simply be "no density".
  const auto in = [](ByteVec app1) { return cat({soi(), app1, kEoi}); };
  ExifBuilder overflow;  // rational offset near 2^32: offset + 8 wraps in 32-bit arithmetic
  // In 32 bits 0xFFFFFFFC + 8 gives 4, which would pass a check against the block's length.
  overflow.entries = {{282, 5, 1, 0xFFFFFFFCu}};
  ExifBuilder past_end;
  past_end.entries = {{282, 5, 1, 0}};
  past_end.entries[0].value = past_end.tail_offset() + 1;  // 7 bytes of rational left
  past_end.tail = {0, 0, 0, 0, 0, 0, 0, 0};
  ExifBuilder ifd_overflow;
  ifd_overflow.ifd_offset = 8;
  ByteVec ifd_far = ifd_overflow.tiff();
  // Bytes 4 to 7 of the TIFF header hold the IFD offset. With all four set to 0xFF the value is
  // the same in either byte order.
  ifd_far[4] = 0xFF, ifd_far[5] = 0xFF, ifd_far[6] = 0xFF, ifd_far[7] = 0xFF;  // IFD at 0xFFFFFFFF
  ExifBuilder many;                                                            // entry count far larger than the block
  many.entries = {{282, 5, 1, 0}};
  many.entries[0].value = many.add_rational(300, 1);
  ByteVec many_tiff = many.tiff();
  // The count becomes 65535, which at 12 bytes an entry claims 786420 bytes. The one real entry
  // comes first and is still expected to be used, so a reader may not reject the block for its
  // count alone.
  many_tiff[8] = 0xFF, many_tiff[9] = 0xFF;

  const std::vector<DensityCase> cases = {
      {"rational offset wraps 32 bits", in(segment(0xE1, overflow.payload())), std::nullopt},
      {"rational straddles the end", in(segment(0xE1, past_end.payload())), std::nullopt},
      {"IFD offset 0xFFFFFFFF", in(exif_raw(ifd_far)), std::nullopt},
      {"IFD offset at the last byte", in(exif_raw({'I', 'I', 42, 0, 9, 0, 0, 0, 0, 0})), std::nullopt},
      {"TIFF block of 7 bytes", in(exif_raw({'I', 'I', 42, 0, 8, 0, 0})), std::nullopt},
      {"mixed byte-order mark", in(exif_raw({'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0})), std::nullopt},
      {"unknown byte-order mark", in(exif_raw({'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0})), std::nullopt},
      {"entry count 65535 with one real entry", in(exif_raw(many_tiff)), JpegDensity{1, 300, 300}},
      {"EXIF prefix only", in(segment(0xE1, {'E', 'x', 'i', 'f', 0, 0})), std::nullopt},
      {"Exif without the two zero bytes", in(segment(0xE1, {'E', 'x', 'i', 'f', 0, 1, 'I', 'I', 42, 0, 8, 0, 0, 0})),
       std::nullopt},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    EXPECT_EQ(output_density(Bytes(exact.get(), c.bytes.size())), c.expected) << c.name;
    // The orientation itself is not compared; the call is made for its reads within the exact-size
    // copy.
    EXPECT_NO_FATAL_FAILURE(exif_orientation(Bytes(exact.get(), c.bytes.size()))) << c.name;
  }
}

TEST(OptimizeMetadata, ReadsNumbersInTheBlocksByteOrder) {
  const ByteVec block = {0x01, 0x02, 0x03, 0x04, 0x05};
  EXPECT_EQ(read_u32_endian(true, block, 0), 0x04030201u);
  // Bytes 1 to 4 are the last four of the block, so this read, like the 16-bit ones at 3, ends
  // exactly at its edge.
  EXPECT_EQ(read_u32_endian(false, block, 1), 0x02030405u);
  EXPECT_EQ(read_u16_endian(true, block, 3), 0x0504u);
  EXPECT_EQ(read_u16_endian(false, block, 3), 0x0405u);
}

TEST(OptimizeMetadata, OrientationIsReadAndWrittenBack) {
  for (uint16_t o : {1, 3, 6, 8}) {
    const ByteVec bytes = cat({soi(), segment(0xE1, testing::sample_exif(o)), kEoi});
    EXPECT_EQ(exif_orientation(bytes), o);
    const KeptSegment alone = orientation_segment(o);
    EXPECT_EQ(alone.kind, 1);
    EXPECT_EQ(exif_orientation(cat({soi(), segment(0xE1, alone.payload), kEoi})), o);
    // The minimal block carries no density of its own.
    EXPECT_EQ(output_density(cat({soi(), segment(0xE1, alone.payload), kEoi})), std::nullopt);
  }
  // 9 lies just above the valid range of 1 to 8, so it counts as no orientation.
  EXPECT_EQ(exif_orientation(cat({soi(), segment(0xE1, testing::sample_exif(9)), kEoi})), std::nullopt);
  ExifBuilder wrong_type;
  // Tag and value are fine, but type 4 is a 32-bit number where orientation is stored as a 16-bit
  // one, type 3, so the entry is ignored.
  wrong_type.entries = {{0x0112, 4, 1, 6}};
  EXPECT_EQ(exif_orientation(cat({soi(), segment(0xE1, wrong_type.payload()), kEoi})), std::nullopt);
}

}  // namespace
}  // namespace kestro::optimize
