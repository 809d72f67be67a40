// JPEG decoding (libjpeg-turbo, with DCT scaling for previews) and the preview encoder.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "base/jpeg_errors.h"
#include "files/image.h"

namespace kestro::files {
namespace {

// A truncated file is an error here, like a damaged one.
using JpegError = JpegErrors;

// Must run before the create call, which can already report errors through err; libjpeg keeps that
// pointer when create clears the rest of the struct.
void install_errors(JpegError& e, jpeg_common_struct* c) {
  arm_jpeg_errors(e);
  e.data_end_is_fatal = true;
  e.eof_is_fatal = true;
  c->err = &e.pub;
}

constexpr auto limit_scans = limit_jpeg_scans;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Memory libjpeg may use for a whole-image buffer (progressive files); above it decoding fails
// cleanly instead of exhausting memory.
constexpr long kJpegMaxMemory = 1L << 30;

// Carries the request in and the results out of decode_c. The buffers belong to decode_jpeg_file
// because a libjpeg error leaves by longjmp, which runs no destructors for objects created after
// setjmp.
struct DecodeState {
  uint32_t box = 0;
  uint32_t full_w = 0, full_h = 0;
  RgbImage* image = nullptr;
  std::vector<uint8_t>* cmyk = nullptr;
  bool is_cmyk = false;
  bool inverted = false;
  uint32_t out_w = 0, out_h = 0;  // set when the output was above the pixel budget
};

// Returns true on success; on failure err holds the decoder's text.
bool decode_c(FILE* f, DecodeState& st, JpegError& err) {
  jpeg_decompress_struct ci;
  // Zeroed so that the destroy call in the error branch finds a null memory manager, and does
  // nothing, if create itself fails.
  std::memset(&ci, 0, sizeof ci);
  install_errors(err, reinterpret_cast<jpeg_common_struct*>(&ci));
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&ci);
    return false;
  }
  jpeg_create_decompress(&ci);
  // This limit and the progress monitor are set after create, which builds mem and clears the
  // struct, and before the header is read.
  ci.mem->max_memory_to_use = kJpegMaxMemory;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = limit_scans;
  ci.progress = &progress;
  jpeg_stdio_src(&ci, f);
  jpeg_read_header(&ci, TRUE);
  st.full_w = ci.image_width;
  st.full_h = ci.image_height;
  if (st.box > 0) {
    const auto [tw, th] = fit_in_box(ci.image_width, ci.image_height, st.box);
    // The smallest DCT scale n/8 whose output still covers the fitted size.
    for (unsigned n = 1; n <= 8; ++n) {
      // Rounded up, as libjpeg does for scaled output. For 6000 x 4000 and box 2048 the fit is
      // 2048 x 1365: n = 2 gives 1500 x 1000, too small, and n = 3 gives 2250 x 1500, which is
      // taken. The fit never enlarges, so n = 8 is enough at the latest.
      const uint64_t sw = (uint64_t{ci.image_width} * n + 7) / 8;
      const uint64_t sh = (uint64_t{ci.image_height} * n + 7) / 8;
      if (sw >= tw && sh >= th) {
        ci.scale_num = n;
        ci.scale_denom = 8;
        break;
      }
    }
  }
  st.is_cmyk = ci.jpeg_color_space == JCS_CMYK || ci.jpeg_color_space == JCS_YCCK;
  st.inverted = st.is_cmyk && ci.saw_Adobe_marker;
  // libjpeg turns YCCK into CMYK but not CMYK into RGB, so that last step is left to
  // decode_jpeg_file.
  ci.out_color_space = st.is_cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_calc_output_dimensions(&ci);
  // The budget applies to the scaled output, before the pixel buffer is allocated: 20000 x 15000
  // is refused at full size but passes at 1/8 as 2500 x 1875. This exit leaves err without a text;
  // a non-zero out_w tells the caller why.
  if (uint64_t{ci.output_width} * ci.output_height > kMaxDecodePixels) {
    st.out_w = ci.output_width;
    st.out_h = ci.output_height;
    jpeg_destroy_decompress(&ci);
    return false;
  }
  jpeg_start_decompress(&ci);
  const size_t comps = static_cast<size_t>(ci.output_components);
  std::vector<uint8_t>& buf = st.is_cmyk ? *st.cmyk : st.image->pixels;
  // The size is recorded for CMYK too, although pixels is then still empty; the conversion in
  // decode_jpeg_file relies on it.
  st.image->width = ci.output_width;
  st.image->height = ci.output_height;
  buf.resize(static_cast<size_t>(ci.output_width) * ci.output_height * comps);
  const size_t stride = static_cast<size_t>(ci.output_width) * comps;
  while (ci.output_scanline < ci.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row address is worked out again on each
    // pass.
    JSAMPROW row = buf.data() + ci.output_scanline * stride;
    jpeg_read_scanlines(&ci, &row, 1);
  }
  jpeg_finish_decompress(&ci);
  jpeg_destroy_decompress(&ci);
  return true;
}

// out starts null so that jpeg_mem_dest allocates the buffer itself; encode_jpeg takes it over and
// frees it.
struct EncodeState {
  const RgbImage* image = nullptr;
  int quality = 0;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
};

bool encode_c(EncodeState& st, JpegError& err) {
  jpeg_compress_struct c;
  std::memset(&c, 0, sizeof c);
  install_errors(err, reinterpret_cast<jpeg_common_struct*>(&c));
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &st.out, &st.out_size);
  c.image_width = st.image->width;
  c.image_height = st.image->height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Needs in_color_space already set, and overwrites the other parameters, so every setting below
  // has to follow it.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_YCbCr);
  jpeg_set_quality(&c, st.quality, TRUE);
  // Must come after jpeg_set_colorspace, which gives Y a factor of 2 in both directions, that is,
  // halved chroma.
  for (int i = 0; i < 3; ++i) {
    c.comp_info[i].h_samp_factor = 1;
    c.comp_info[i].v_samp_factor = 1;
  }
  c.optimize_coding = FALSE;
  c.arith_code = FALSE;
  c.write_JFIF_header = TRUE;
  c.JFIF_major_version = 1;
  c.JFIF_minor_version = 2;
  // Unit 0 makes the two densities a pixel aspect ratio instead of a resolution.
  c.density_unit = 0;
  c.X_density = 1;
  c.Y_density = 1;
  c.write_Adobe_marker = FALSE;
  jpeg_start_compress(&c, TRUE);
  const size_t stride = static_cast<size_t>(st.image->width) * 3;
  while (c.next_scanline < c.image_height) {
    // libjpeg's row type is not const, but the encoder only reads the row. Rows are packed without
    // padding, so pixels must hold width * height * 3 bytes.
    JSAMPROW row = const_cast<uint8_t*>(st.image->pixels.data()) + c.next_scanline * stride;
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Writes out what is still buffered and stores the final address and length in st; out_size is
  // meaningful only after this.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

}  // namespace

Decoded decode_jpeg_file(const std::string& path, uint32_t box) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) throw DecodeError(std::string(std::strerror(errno)));
  Decoded d;
  std::vector<uint8_t> cmyk;
  DecodeState st;
  st.box = box;
  st.image = &d.image;
  st.cmyk = &cmyk;
  JpegError err;
  if (!decode_c(f.get(), st, err)) {
    // The limit used here by default is the one decode_c tested, so this call throws with the
    // budget's own message.
    if (st.out_w) check_pixel_budget(st.out_w, st.out_h);
    throw DecodeError(std::string(err.text[0] ? err.text : "JPEG decoding failed"));
  }
  if (st.is_cmyk) {
    const size_t n = static_cast<size_t>(d.image.width) * d.image.height;
    d.image.pixels.resize(n * 3);
    for (size_t i = 0; i < n; ++i) {
      int c = cmyk[i * 4], m = cmyk[i * 4 + 1], y = cmyk[i * 4 + 2], k = cmyk[i * 4 + 3];
      if (!st.inverted) {
        // Brings plain ink values to the inverted form the products below expect. With c = 0 and k
        // = 51 they become 255 and 204, and red is 255 * 204 / 255 = 204; full black ink gives 0
        // in all channels.
        c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      }
      // Adobe files store inverted CMYK: the values already are (255 - ink).
      d.image.pixels[i * 3] = static_cast<uint8_t>(c * k / 255);
      d.image.pixels[i * 3 + 1] = static_cast<uint8_t>(m * k / 255);
      d.image.pixels[i * 3 + 2] = static_cast<uint8_t>(y * k / 255);
    }
  }
  // The header's size, not the scaled one: render_jpeg_preview fits from it, so DCT rounding does
  // not alter the final dimensions.
  d.full_width = st.full_w;
  d.full_height = st.full_h;
  return d;
}

std::vector<uint8_t> encode_jpeg(const RgbImage& image, int quality) {
  // JPEG stores each side in 16 bits.
  if (image.width > 65535 || image.height > 65535)
    throw std::runtime_error("Image dimensions " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                             " are above the JPEG limit of 65535 pixels");
  EncodeState st;
  st.image = &image;
  st.quality = quality;
  JpegError err;
  const bool ok = encode_c(st, err);
  // The buffer comes from malloc, hence std::free; it is owned before the copy below, which can
  // throw.
  std::unique_ptr<unsigned char, decltype(&std::free)> buf(st.out, &std::free);
  if (!ok) throw std::runtime_error(std::string(err.text[0] ? err.text : "JPEG encoding failed"));
  return std::vector<uint8_t>(buf.get(), buf.get() + st.out_size);
}

}  // namespace kestro::files
