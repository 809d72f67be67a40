#pragma once
// Small test images made at test time, and byte builders for JPEG marker segments and EXIF.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "optimize/similarity.h"

namespace kestro::optimize::testing {

using ByteVec = std::vector<uint8_t>;

enum class Pattern {
  Photo,  // smooth shading with edges and fine texture: SSIM grows with quality
  Flat,   // one colour
  Noise,  // random pixels: hard to compress
};

Picture synth_picture(uint32_t w, uint32_t h, Pattern p = Pattern::Photo, uint32_t seed = 1);

enum class Layout { Rgb, Grey, Cmyk, Progressive };

// A JPEG of the picture written with libjpeg directly (not through the optimiser's encoder).
ByteVec write_jpeg(const Picture& p, int quality, Layout layout = Layout::Rgb);
ByteVec synth_jpeg(uint32_t w, uint32_t h, int quality, Pattern p = Pattern::Photo, Layout layout = Layout::Rgb);

// One marker segment: 0xFF, marker, big-endian length (payload + 2), payload.
ByteVec segment(uint8_t marker, const ByteVec& payload);
// The JPEG with the given whole segments inserted right after its SOI marker; its own JFIF
// APP0 is dropped when drop_jfif is set.
ByteVec with_segments(const ByteVec& jpeg, const std::vector<ByteVec>& segments, bool drop_jfif = false);
// A JFIF APP0 payload with the given density.
ByteVec jfif_payload(uint8_t units, uint16_t x, uint16_t y);

// EXIF APP1 payload ("Exif\0\0" + TIFF) with one IFD whose entries are written as given.
struct IfdEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;  // value or offset, in the block's byte order
};
struct ExifBuilder {
  bool little_endian = true;
  std::vector<IfdEntry> entries;
  ByteVec tail;  // bytes placed after the IFD (rationals, strings)
  uint32_t ifd_offset = 8;
  // Offset, inside the TIFF block, where the tail starts.
  uint32_t tail_offset() const { return ifd_offset + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4; }
  // Appends a rational to the tail and answers its offset.
  uint32_t add_rational(uint32_t num, uint32_t den);
  ByteVec payload() const;  // with the "Exif\0\0" prefix
  ByteVec tiff() const;     // the TIFF block alone
};
// An EXIF payload with orientation and X/Y resolution 300/1 and a short text tag.
ByteVec sample_exif(uint16_t orientation);

ByteVec read_file(const std::string& path);
void write_file(const std::string& path, const ByteVec& bytes);
bool exists(const std::string& path);
// Names in the folder that end with .part or .backup.
std::vector<std::string> leftovers(const std::string& folder);
// Runs a shell command and answers its standard output; exit status in *status.
std::string run(const std::string& command, int* status = nullptr);

}  // namespace kestro::optimize::testing
