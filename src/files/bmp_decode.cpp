// BMP decoding: Windows and OS/2 headers, 1/4/8-bit palettes (also RLE4/RLE8), 16/24/32-bit
// pixels with or without bit-field masks. Every read is bounds-checked.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "files/image.h"

namespace kestro::files {
namespace {

// Turns the bytes of a BMP file into RGB pixels, three bytes each with the top row first, or
// throws DecodeError. decode_bmp_file loads the whole file, reads the header fields through
// Reader, settles the palette and channel masks, and rejects unsupported depths and compressions
// before it allocates the image. One of two paths then fills the image: an interpreter for
// run-length codes or a loop over fixed-size rows. Both write through the set lambda, which takes
// row numbers in file order and turns them into image rows.
[[noreturn]] void bad(const char* what) {
  throw DecodeError(std::string("BMP: ") + what);
}

// Little-endian reads at absolute file offsets. It keeps a reference, so the vector must outlive
// the reader.
struct Reader {
  const std::vector<uint8_t>& d;
  uint32_t u8(size_t o) const {
    if (o + 1 > d.size()) bad("truncated file");
    return d[o];
  }
  uint32_t u16(size_t o) const {
    if (o + 2 > d.size()) bad("truncated file");
    return d[o] | (d[o + 1] << 8);
  }
  uint32_t u32(size_t o) const {
    if (o + 4 > d.size()) bad("truncated file");
    // The top byte is made unsigned first: shifted by 24 as a signed int, a value of 128 or more
    // would not fit.
    return d[o] | (d[o + 1] << 8) | (d[o + 2] << 16) | (uint32_t{d[o + 3]} << 24);
  }
};

// A channel given by a bit mask, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Channel(uint32_t m = 0) : mask(m) {
    // A zero mask has no set bit for the loop below to find; get answers 0 for such a channel.
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  uint8_t get(uint32_t px) const {
    if (!mask) return 0;
    // Rounds to nearest: mask 0x7C00 has shift 10 and max 31, so a raw 16 becomes (16 * 255 + 15)
    // / 31 = 132 and 31 becomes 255. The product needs 64 bits because a wide mask times 255 can
    // pass 32.
    return static_cast<uint8_t>((uint64_t{(px & mask) >> shift} * 255 + max / 2) / max);
  }
};

struct Rgb {
  uint8_t r, g, b;
};

}  // namespace

Decoded decode_bmp_file(const std::string& path) {
  // The largest image within the pixel budget, 32 bits per pixel, plus headers.
  const std::vector<uint8_t> d = read_image_file(path, kMaxDecodePixels * 4 + (1u << 20));
  Reader r{d};
  if (d.size() < 18 || d[0] != 'B' || d[1] != 'M') bad("not a BMP file");
  const uint32_t data_off = r.u32(10);
  const uint32_t hdr = r.u32(14);
  int64_t w = 0, h = 0;
  uint32_t bpp = 0, compression = 0, colors_used = 0;
  size_t palette_off = 14 + size_t{hdr};
  size_t palette_entry = 4;
  uint32_t masks[4] = {0, 0, 0, 0};
  // This header has unsigned 16-bit sizes, no compression field and palette entries without the
  // fourth padding byte.
  if (hdr == 12) {  // OS/2 1.x
    w = r.u16(18);
    h = r.u16(20);
    bpp = r.u16(24);
    palette_entry = 3;
  } else if (hdr >= 40 && hdr <= 124) {
    w = static_cast<int32_t>(r.u32(18));
    // The height is signed: a negative value means the rows are stored top to bottom.
    h = static_cast<int32_t>(r.u32(22));
    bpp = r.u16(28);
    compression = r.u32(30);
    colors_used = r.u32(46);
    if (compression == 3 || compression == 6) {
      if (hdr >= 52) {
        masks[0] = r.u32(54), masks[1] = r.u32(58), masks[2] = r.u32(62);
        if (hdr >= 56) masks[3] = r.u32(66);
      } else {  // masks follow the 40-byte header
        masks[0] = r.u32(54), masks[1] = r.u32(58), masks[2] = r.u32(62);
        palette_off += compression == 6 ? 16 : 12;
      }
    }
  } else {
    bad("unsupported header");
  }
  const bool top_down = h < 0;
  // Negated in 64 bits, so even the lowest 32-bit height has a positive counterpart.
  if (h < 0) h = -h;
  if (w <= 0 || h <= 0) bad("invalid image size");
  // Must come before the pixel allocation, whose size is taken straight from the header.
  check_pixel_budget(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  const uint32_t width = static_cast<uint32_t>(w), height = static_cast<uint32_t>(h);

  std::vector<Rgb> palette;
  if (bpp <= 8) {
    if (bpp != 1 && bpp != 4 && bpp != 8) bad("unsupported bit depth");
    // Zero stands for the full table, 16 entries at 4 bits. The cap keeps a huge header count from
    // growing the palette past what an 8-bit index can reach.
    size_t count = colors_used ? colors_used : (size_t{1} << bpp);
    if (count > 256) count = 256;
    for (size_t i = 0; i < count; ++i) {
      const size_t o = palette_off + i * palette_entry;
      palette.push_back(
          {static_cast<uint8_t>(r.u8(o + 2)), static_cast<uint8_t>(r.u8(o + 1)), static_cast<uint8_t>(r.u8(o))});
    }
  } else if (bpp != 16 && bpp != 24 && bpp != 32) {
    bad("unsupported bit depth");
  }
  if (compression == 3 || compression == 6) {
    if (bpp != 16 && bpp != 32) bad("bit fields need 16 or 32 bits per pixel");
  } else if (compression == 0) {
    // Without bit fields the layout is fixed: five bits per channel at 16 bits per pixel, eight at
    // 32, with red highest.
    if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (bpp == 32) masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
  } else if (!((compression == 1 && bpp == 8) || (compression == 2 && bpp == 4))) {
    bad("unsupported compression");
  }
  if ((compression == 1 || compression == 2) && top_down) bad("top-down images cannot be compressed");
  const Channel cr(masks[0]), cg(masks[1]), cb(masks[2]);

  Decoded out;
  out.image.width = width;
  out.image.height = height;
  out.image.pixels.assign(size_t{width} * height * 3, 0);
  auto set = [&](uint32_t x, uint32_t file_row, Rgb c) {
    // With height 10, file row 0 of a bottom-up image lands on image row 9. Callers keep x and
    // file_row in range; nothing is checked here.
    const uint32_t y = top_down ? file_row : height - 1 - file_row;
    uint8_t* p = out.image.pixels.data() + (size_t{y} * width + x) * 3;
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  };
  // A palette may be shorter than the depth allows, so an index past its end gives black.
  auto pal = [&](uint32_t i) -> Rgb { return i < palette.size() ? palette[i] : Rgb{0, 0, 0}; };

  if (compression == 1 || compression == 2) {
    // Run-length data: rows bottom-up; pixels not written stay black.
    size_t o = data_off;
    uint32_t x = 0, y = 0;
    const bool four = compression == 2;
    while (y < height) {
      const uint32_t a = r.u8(o), b = r.u8(o + 1);
      o += 2;
      if (a > 0) {  // a pixels of b
        // For RLE4 the two halves of b alternate, high half first: a = 3 and b = 0x12 give 1, 2,
        // 1. A run past the right edge is cut off and does not wrap to the next row.
        for (uint32_t i = 0; i < a && x < width; ++i, ++x) set(x, y, pal(four ? ((i & 1) ? (b & 15) : (b >> 4)) : b));
      } else if (b == 0) {  // end of line
        x = 0, ++y;
      } else if (b == 1) {  // end of bitmap
        break;
      } else if (b == 2) {  // delta
        // Skips right and up without drawing. A jump past the last row ends the loop, and one past
        // the right edge is caught by the x tests where pixels are drawn.
        x += r.u8(o), y += r.u8(o + 1);
        o += 2;
      } else {  // b literal pixels, padded to 16 bits
        const size_t bytes = four ? (b + 1) / 2 : b;
        for (uint32_t i = 0; i < b; ++i) {
          const uint32_t v = four ? ((i & 1) ? (r.u8(o + i / 2) & 15) : (r.u8(o + i / 2) >> 4)) : r.u8(o + i);
          if (x < width && y < height) set(x, y, pal(v));
          ++x;
        }
        // Five RLE4 literals take 3 bytes plus 1 of padding, so o moves by 4. Without the padding
        // step the next code pair would be read one byte early.
        o += bytes + (bytes & 1);
      }
    }
  } else {
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, rounded up to 4
    // words or 16 bytes.
    const size_t stride = ((size_t{width} * bpp + 31) / 32) * 4;
    // This one test covers the row loop, which reads through raw pointers instead of Reader.
    // data_off is compared first so that the subtraction cannot wrap.
    if (data_off > d.size() || stride * height > d.size() - data_off) bad("truncated file");
    for (uint32_t row = 0; row < height; ++row) {
      const uint8_t* s = d.data() + data_off + size_t{row} * stride;
      for (uint32_t x = 0; x < width; ++x) {
        switch (bpp) {
          case 1:
            set(x, row, pal((s[x / 8] >> (7 - x % 8)) & 1));
            break;
          case 4:
            set(x, row, pal((s[x / 2] >> ((x & 1) ? 0 : 4)) & 15));
            break;
          case 8:
            set(x, row, pal(s[x]));
            break;
          case 24:
            set(x, row, {s[x * 3 + 2], s[x * 3 + 1], s[x * 3]});
            break;
          case 16: {
            const uint32_t px = s[x * 2] | (s[x * 2 + 1] << 8);
            set(x, row, {cr.get(px), cg.get(px), cb.get(px)});
            break;
          }
          // Only 32 bits per pixel gets here, as the other depths were handled above or rejected
          // earlier.
          default: {
            const uint8_t* q = s + size_t{x} * 4;
            const uint32_t px = q[0] | (q[1] << 8) | (q[2] << 16) | (uint32_t{q[3]} << 24);
            set(x, row, {cr.get(px), cg.get(px), cb.get(px)});
          }
        }
      }
    }
  }
  out.full_width = width;
  out.full_height = height;
  return out;
}

}  // namespace kestro::files
