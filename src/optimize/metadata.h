#pragma once
// What the optimiser takes from an input JPEG besides its pixels: the APP1/APP2 segments
// (EXIF, XMP, ICC) carried into every encoding, and the pixel density for the JFIF header.
// Every reader here works on untrusted bytes: offsets are checked in 64-bit arithmetic and
// no reader ever fails — a malformed file simply yields less.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestro::optimize {

struct KeptSegment {
  uint8_t kind = 1;              // 1: APP1 (0xE1), 2: APP2 (0xE2)
  std::vector<uint8_t> payload;  // the bytes after the two length bytes, unchanged
  bool operator==(const KeptSegment&) const = default;
};

struct JpegDensity {
  uint8_t units = 0;  // 0: aspect ratio only, 1: dots per inch, 2: dots per centimetre
  uint16_t x = 1;
  uint16_t y = 1;
  bool operator==(const JpegDensity&) const = default;
};

using Bytes = std::span<const uint8_t>;

// APP1 and APP2 segments in file order, up to the first scan.
std::vector<KeptSegment> collect_app_segments(Bytes bytes);

// JFIF density when valid, otherwise the EXIF resolution of the first IFD, otherwise none.
std::optional<JpegDensity> output_density(Bytes bytes);

// Unsigned 32-bit number at offset, in the block's byte order. The caller guarantees
// offset + 4 <= block.size().
uint32_t read_u32_endian(bool little_endian, Bytes block, uint64_t offset);
uint16_t read_u16_endian(bool little_endian, Bytes block, uint64_t offset);

// EXIF orientation (tag 274) of the first IFD of the first EXIF APP1 segment, when it is 1 … 8.
std::optional<uint16_t> exif_orientation(Bytes bytes);

// A minimal EXIF APP1 payload that holds only the given orientation.
KeptSegment orientation_segment(uint16_t orientation);

}  // namespace kestro::optimize
