/*
 * Reads what has to outlive re-encoding from the raw bytes of a JPEG: metadata segments, pixel
 * density and orientation. One walker steps over the marker segments and hands each payload to a
 * callback, which returns false to stop. The EXIF readers take the TIFF block found that way,
 * locate its first IFD and scan the 12-byte entries, checking each offset against the block before
 * reading. Malformed input ends a walk or scan early, and what was gathered until then still
 * counts.
 */
#include "optimize/metadata.h"

#include <cstring>

namespace kestro::optimize {
namespace {

uint16_t be16(Bytes b, uint64_t pos) {
  return static_cast<uint16_t>((b[pos] << 8) | b[pos + 1]);
}

// TEM and the restart markers RST0 to RST7 stand alone, so the two bytes after them are the next
// marker and must not be read as a length.
bool has_no_length(uint8_t m) {
  return m == 0x01 || (m >= 0xD0 && m <= 0xD7);
}

// Walks the marker segments from offset 2 up to the first scan; calls f(marker, payload) for
// each segment that has a length field. Stops at anything that does not look like a segment.
template <class F>
void walk_segments(Bytes bytes, F&& f) {
  const uint64_t len = bytes.size();
  uint64_t pos = 2;
  // Four bytes are needed for the marker and its length field, which keeps the be16 read below in
  // range.
  while (pos + 4 <= len) {
    if (bytes[pos] != 0xFF) return;
    const uint8_t m = bytes[pos + 1];
    if (m == 0xD9 || m == 0xDA) return;
    if (has_no_length(m)) {
      pos += 2;
      continue;
    }
    const uint64_t l = be16(bytes, pos + 2);
    // The length counts its own two bytes. With pos 2 and l 16, end is 20 and the payload is the
    // 14 bytes from 6 to 19. A length below 2 would make the payload size wrap around.
    if (l < 2) return;
    const uint64_t end = pos + 2 + l;
    if (end > len) return;
    if (!f(m, bytes.subspan(pos + 4, end - (pos + 4)))) return;
    pos = end;
  }
}

// The length is passed explicitly because the identifiers contain NUL bytes, where a string
// function would stop.
bool starts_with(Bytes b, const char* text, size_t n) {
  return b.size() >= n && std::memcmp(b.data(), text, n) == 0;
}

// The TIFF block of the first APP1 segment that starts with "Exif\0\0".
std::optional<Bytes> first_exif_block(Bytes bytes) {
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  std::optional<Bytes> found;
  walk_segments(bytes, [&](uint8_t m, Bytes payload) {
    // XMP also travels in APP1, so a segment without the EXIF identifier is passed over and the
    // walk goes on. The result is a view into the caller's bytes, not a copy.
    if (m == 0xE1 && starts_with(payload, "Exif\0\0", 6)) {
      found = payload.subspan(6);
      return false;
    }
    return true;
  });
  return found;
}

struct Ifd {
  bool le = false;
  uint64_t first = 0;  // offset of the first entry
  uint64_t count = 0;
};

// Byte order comes from the doubled letter, "II" for little-endian and "MM" for big-endian. The
// entry count is taken from the file unchecked, so whoever loops over the entries must test that
// each one fits.
std::optional<Ifd> first_ifd(Bytes t) {
  if (t.size() < 8) return std::nullopt;
  if (t[0] != t[1] || (t[0] != 'I' && t[0] != 'M')) return std::nullopt;
  Ifd ifd;
  ifd.le = t[0] == 'I';
  const uint64_t off = read_u32_endian(ifd.le, t, 4);
  if (off + 2 > t.size()) return std::nullopt;
  ifd.count = read_u16_endian(ifd.le, t, off);
  ifd.first = off + 2;
  return ifd;
}

}  // namespace

uint32_t read_u32_endian(bool le, Bytes b, uint64_t o) {
  // Each byte is widened to uint32_t before the shift, since a byte of 0x80 or more shifted by 24
  // would overflow a signed int. Bytes 08 00 00 00 give 8 here and 0x08000000 in the big-endian
  // branch.
  if (le) return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
  return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | uint32_t(b[o + 3]);
}

uint16_t read_u16_endian(bool le, Bytes b, uint64_t o) {
  if (le) return static_cast<uint16_t>(b[o] | (b[o + 1] << 8));
  return static_cast<uint16_t>((b[o] << 8) | b[o + 1]);
}

std::vector<KeptSegment> collect_app_segments(Bytes bytes) {
  std::vector<KeptSegment> out;
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return out;
  walk_segments(bytes, [&](uint8_t m, Bytes payload) {
    if (m == 0xE1 || m == 0xE2)
      out.push_back(KeptSegment{static_cast<uint8_t>(m - 0xE0), std::vector<uint8_t>(payload.begin(), payload.end())});
    return true;
  });
  return out;
}

std::optional<JpegDensity> output_density(Bytes bytes) {
  // JFIF header first; the first two bytes are not examined here.
  if (bytes.size() >= 6) {
    std::optional<JpegDensity> jfif;
    walk_segments(bytes, [&](uint8_t m, Bytes p) {
      // Twelve bytes reach to the end of the vertical density, the last field read. An unusable
      // header does not end the search, as a later APP0 may still qualify.
      if (m != 0xE0 || p.size() < 12 || !starts_with(p, "JFIF\0", 5)) return true;
      const uint8_t units = p[7];
      const uint16_t x = be16(p, 8), y = be16(p, 10);
      if (units > 2 || x == 0 || y == 0) return true;
      jfif = JpegDensity{units, x, y};
      return false;
    });
    if (jfif) return jfif;
  }

  // EXIF resolution tags of the first IFD.
  const auto t = first_exif_block(bytes);
  if (!t) return std::nullopt;
  const auto ifd = first_ifd(*t);
  if (!ifd) return std::nullopt;
  const uint64_t size = t->size();
  std::optional<uint32_t> x, y;
  uint16_t unit = 2;
  for (uint64_t i = 0; i < ifd->count; ++i) {
    const uint64_t e = ifd->first + 12 * i;
    // Entries lie in ascending order, so once one overruns the block all later ones do too.
    if (e + 12 > size) break;
    const uint16_t tag = read_u16_endian(ifd->le, *t, e);
    if (tag == 282 || tag == 283) {
      // A resolution is a pair of 32-bit numbers, too large for the entry's four-byte value field,
      // which therefore holds its offset from the start of the TIFF block.
      const uint64_t v = read_u32_endian(ifd->le, *t, e + 8);
      if (v + 8 > size) continue;
      const uint32_t num = read_u32_endian(ifd->le, *t, v);
      const uint32_t den = read_u32_endian(ifd->le, *t, v + 4);
      // The division drops the fraction: 3000000/10000 gives 300, while 1/2 gives 0 and is refused
      // by the range check after the loop.
      if (den == 0) continue;
      (tag == 282 ? x : y) = num / den;
    } else if (tag == 296) {
      unit = read_u16_endian(ifd->le, *t, e + 8);
    }
  }
  // A horizontal value is required, and it stands in for a missing vertical one. Both must fit the
  // 16-bit fields of JpegDensity.
  if (!x) return std::nullopt;
  if (!y) y = x;
  if (*x < 1 || *x > 65535 || *y < 1 || *y > 65535) return std::nullopt;
  // EXIF unit 3 is centimetres, which JFIF writes as 2. Every other value, including the default
  // 2, becomes inches, JFIF's 1.
  return JpegDensity{static_cast<uint8_t>(unit == 3 ? 2 : 1), static_cast<uint16_t>(*x), static_cast<uint16_t>(*y)};
}

std::optional<uint16_t> exif_orientation(Bytes bytes) {
  const auto t = first_exif_block(bytes);
  if (!t) return std::nullopt;
  const auto ifd = first_ifd(*t);
  if (!ifd) return std::nullopt;
  for (uint64_t i = 0; i < ifd->count; ++i) {
    const uint64_t e = ifd->first + 12 * i;
    if (e + 12 > t->size()) break;
    // The first orientation entry decides: if its type or value is unusable the answer is none,
    // even if another follows.
    if (read_u16_endian(ifd->le, *t, e) != 274) continue;
    // SHORT, one value, stored left-justified in the value field.
    if (read_u16_endian(ifd->le, *t, e + 2) != 3) return std::nullopt;
    const uint16_t v = read_u16_endian(ifd->le, *t, e + 8);
    if (v < 1 || v > 8) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

// The payload is 32 bytes long. For orientation 6 the value field starts with 6, 0, and tag 274
// (0x0112) appears as 0x12, 0x01 because the header declares little-endian.
KeptSegment orientation_segment(uint16_t orientation) {
  // "Exif\0\0", little-endian TIFF header, IFD0 at 8 with one entry and no next IFD.
  std::vector<uint8_t> p = {'E',
                            'x',
                            'i',
                            'f',
                            0,
                            0,  // EXIF identifier
                            'I',
                            'I',
                            0x2A,
                            0,
                            8,
                            0,
                            0,
                            0,  // TIFF header
                            1,
                            0,  // one entry
                            0x12,
                            0x01,
                            3,
                            0,
                            1,
                            0,
                            0,
                            0,  // Orientation, SHORT, count 1
                            static_cast<uint8_t>(orientation & 0xFF),
                            static_cast<uint8_t>(orientation >> 8),
                            0,
                            0,
                            0,
                            0,
                            0,
                            0};  // no next IFD
  return KeptSegment{1, std::move(p)};
}

}  // namespace kestro::optimize
