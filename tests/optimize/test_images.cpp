/*
 * Builds the test data in memory: pictures computed from formulas, JPEG streams compressed from
 * them with libjpeg, and metadata segments spliced into such streams. Pixels go from synth_picture
 * through write_jpeg to bytes, and with_segments can then insert what segment has framed.
 * ExifBuilder collects directory entries and a tail of larger values, and turns them into bytes
 * only when tiff or payload is called, so the entries must be complete before offsets into the
 * tail are taken. The remaining helpers read, write and scan files and run commands.
 */
#include "test_images.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <jpeglib.h>

namespace kestro::optimize::testing {

Picture synth_picture(uint32_t w, uint32_t h, Pattern pattern, uint32_t seed) {
  Picture p;
  p.width = w;
  p.height = h;
  p.rgb.resize(size_t(w) * h * 3);
  // The generator is seeded per call, so the same size, pattern and seed give the same pixels
  // again within one build. Flat draws no random numbers and ignores the seed.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-1, 1), any(0, 255);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = &p.rgb[(size_t(y) * w + x) * 3];
      if (pattern == Pattern::Flat) {
        px[0] = 90, px[1] = 140, px[2] = 200;
        continue;
      }
      if (pattern == Pattern::Noise) {
        px[0] = uint8_t(any(rng)), px[1] = uint8_t(any(rng)), px[2] = uint8_t(any(rng));
        continue;
      }
      const double fx = double(x) / w, fy = double(y) / h;
      const double shade = 128 + 80 * std::sin(fx * 6.0 + seed) * std::cos(fy * 4.0);
      // Positions are fractions of the picture size, so the disc scales with it: at 100 by 100 its
      // centre is (60, 40) and its radius 20.
      const bool disc = (fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4) < 0.04;
      // One offset is shared by the three channels, so the texture changes brightness more than
      // colour.
      const int t = noise(rng) + int(18 * std::sin(x * 0.9) * std::sin(y * 0.7));
      const int r = int(shade) + (disc ? 60 : 0) + t;
      const int g = int(shade * 0.8 + 30 * fy) + t;
      const int b = int(200 - shade * 0.5) + (disc ? -50 : 0) + t;
      // Red can reach 208 + 60 + 19 = 287 inside the disc. Without the clamp the cast would wrap
      // that to 31 and put dark specks in the bright area.
      px[0] = uint8_t(std::clamp(r, 0, 255));
      px[1] = uint8_t(std::clamp(g, 0, 255));
      px[2] = uint8_t(std::clamp(b, 0, 255));
    }
  }
  return p;
}

ByteVec write_jpeg(const Picture& p, int quality, Layout layout) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // With a null pointer and size zero, libjpeg allocates the buffer itself and grows it as needed.
  // The caller owns it and must release it with free.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = p.width;
  c.image_height = p.height;
  const int comps = layout == Layout::Grey ? 1 : layout == Layout::Cmyk ? 4 : 3;
  c.input_components = comps;
  c.in_color_space = layout == Layout::Grey ? JCS_GRAYSCALE : layout == Layout::Cmyk ? JCS_CMYK : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also reset the quantisation
  // tables and scan settings, so quality and progression must come after.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (layout == Layout::Progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(p.width) * comps);
  while (c.next_scanline < c.image_height) {
    const uint8_t* src = &p.rgb[size_t(c.next_scanline) * p.width * 3];
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint8_t r = src[3 * x], g = src[3 * x + 1], b = src[3 * x + 2];
      if (comps == 1) {
        // Adding 500 before the division rounds to nearest: pure red gives (76245 + 500) / 1000 =
        // 76.
        row[x] = uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
      } else if (comps == 4) {
        row[4 * x] = r, row[4 * x + 1] = g, row[4 * x + 2] = b, row[4 * x + 3] = 255;  // inverted CMYK, no black
      } else {
        std::memcpy(&row[3 * x], src + 3 * x, 3);
      }
    }
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&c, &rp, 1);
  }
  // Finishing flushes the last bytes and sets the final mem and size, so the copy must come after
  // it. Destroying the compressor does not free mem.
  jpeg_finish_compress(&c);
  ByteVec out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

ByteVec synth_jpeg(uint32_t w, uint32_t h, int quality, Pattern p, Layout layout) {
  return write_jpeg(synth_picture(w, h, p), quality, layout);
}

ByteVec segment(uint8_t marker, const ByteVec& payload) {
  // The length field counts its own two bytes but not the marker, so a 14-byte payload gives 16.
  // The payload may hold at most 65533 bytes to fit the 16-bit field.
  const size_t l = payload.size() + 2;
  ByteVec s = {0xFF, marker, uint8_t(l >> 8), uint8_t(l & 0xFF)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// Segments go directly after the two-byte start marker, in the order given, so jpeg must hold at
// least those two bytes.
ByteVec with_segments(const ByteVec& jpeg, const std::vector<ByteVec>& segments, bool drop_jfif) {
  ByteVec out(jpeg.begin(), jpeg.begin() + 2);
  for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
  size_t rest = 2;
  // The length at offsets 4 and 5 includes itself, so the segment ends at 4 + length: a length of
  // 16 resumes copying at byte 20. An APP0 segment is dropped only when it comes first.
  if (drop_jfif && jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) rest = 4 + ((jpeg[4] << 8) | jpeg[5]);
  out.insert(out.end(), jpeg.begin() + long(rest), jpeg.end());
  return out;
}

// Densities are stored high byte first, so 300 becomes 0x01 0x2C. The last two zeros declare a
// thumbnail of no size.
ByteVec jfif_payload(uint8_t units, uint16_t x, uint16_t y) {
  return {'J', 'F', 'I', 'F', 0, 1, 1, units, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y), 0, 0};
}

namespace {
void put16(ByteVec& b, bool le, uint16_t v) {
  if (le)
    b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
  else
    b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
}
// The order of the two halves must follow the byte order too, since put16 only orders the bytes
// within each half.
void put32(ByteVec& b, bool le, uint32_t v) {
  if (le)
    put16(b, le, uint16_t(v)), put16(b, le, uint16_t(v >> 16));
  else
    put16(b, le, uint16_t(v >> 16)), put16(b, le, uint16_t(v));
}
}  // namespace

// Returns the value's offset from the start of the TIFF block, taken before the eight bytes are
// appended. Each further entry moves the tail by 12 bytes, so adding entries afterwards would make
// the offset wrong.
uint32_t ExifBuilder::add_rational(uint32_t num, uint32_t den) {
  const uint32_t off = tail_offset() + uint32_t(tail.size());
  put32(tail, little_endian, num);
  put32(tail, little_endian, den);
  return off;
}

ByteVec ExifBuilder::tiff() const {
  ByteVec t;
  t.push_back(little_endian ? 'I' : 'M');
  t.push_back(little_endian ? 'I' : 'M');
  put16(t, little_endian, 42);
  put32(t, little_endian, ifd_offset);
  while (t.size() < ifd_offset) t.push_back(0);
  put16(t, little_endian, uint16_t(entries.size()));
  for (const auto& e : entries) {
    put16(t, little_endian, e.tag);
    put16(t, little_endian, e.type);
    put32(t, little_endian, e.count);
    // In big-endian order this matters: orientation 6 must be 00 06 00 00, whereas put32 would
    // write 00 00 00 06.
    if (e.type == 3 && e.count == 1) {  // a SHORT sits in the first two bytes of the field
      put16(t, little_endian, uint16_t(e.value));
      put16(t, little_endian, 0);
    } else {
      put32(t, little_endian, e.value);
    }
  }
  // A zero offset says that no further directory follows. The tail must come straight after it,
  // where the offsets point.
  put32(t, little_endian, 0);
  t.insert(t.end(), tail.begin(), tail.end());
  return t;
}

ByteVec ExifBuilder::payload() const {
  ByteVec p = {'E', 'x', 'i', 'f', 0, 0};
  const ByteVec t = tiff();
  p.insert(p.end(), t.begin(), t.end());
  return p;
}

ByteVec sample_exif(uint16_t orientation) {
  ExifBuilder b;
  // Tags are in ascending order, as TIFF requires. The zero values of entries 0, 2 and 3 are
  // placeholders for offsets that are known only once all five entries exist.
  b.entries = {{0x010F, 2, 6, 0}, {0x0112, 3, 1, orientation}, {282, 5, 1, 0}, {283, 5, 1, 0}, {296, 3, 1, 2}};
  const uint32_t make = b.tail_offset();
  // The explicit length 6 keeps the terminating zero, matching the count in the entry. The first
  // rational then lies at make + 6 and the second at make + 14.
  for (char c : std::string("Kestr\0", 6)) b.tail.push_back(uint8_t(c));
  b.entries[0].value = make;
  b.entries[2].value = b.add_rational(300, 1);
  b.entries[3].value = b.add_rational(300, 1);
  return b.payload();
}

ByteVec read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return ByteVec(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string& path, const ByteVec& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

// Searches subfolders too and returns full paths, matching by name ending only. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (n.ends_with(".part") || n.ends_with(".backup")) out.push_back(e.path().string());
  }
  return out;
}

// Returns what the command writes to standard output. If status is not null it receives the exit
// code, or -1 when the command did not exit normally, for example when a signal ended it.
std::string run(const std::string& command, int* status) {
  FILE* f = popen(command.c_str(), "r");
  if (!f) throw std::runtime_error("popen failed");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const int st = pclose(f);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

}  // namespace kestro::optimize::testing
