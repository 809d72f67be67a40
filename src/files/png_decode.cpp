// PNG decoding (libpng): converted to 8-bit RGB, alpha dropped, no gamma or colour processing.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files/image.h"

namespace kestro::files {
namespace {

// Bytes read before the first image data: the signature, the header and every chunk before it
// (colour profile, text, EXIF).
constexpr uint64_t kMaxBytesBeforeImage = uint64_t{64} << 20;

struct PngState {
  char text[256] = {0};
  FILE* file = nullptr;
  uint64_t read = 0;   // bytes handed to the library so far
  uint64_t limit = 0;  // bytes it may read in all
  RgbImage* image = nullptr;
  std::vector<png_bytep>* rows = nullptr;
  uint32_t over_w = 0, over_h = 0;  // set when the image is above the pixel budget
};

void on_error(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->text, sizeof st->text, "%s", msg ? msg : "PNG decoding failed");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The library reads the compressed data until its stream ends: a stream padded with empty blocks
// (or a file of endless chunks) would keep it reading for minutes. Past what an image of this
// size can hold the decode fails.
void read_data(png_structp png, png_bytep out, size_t size) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (size > st->limit - std::min(st->read, st->limit)) png_error(png, "the file holds far more data than its image");
  st->read += size;
  if (std::fread(out, 1, size, st->file) != size) png_error(png, "Read Error");
}

bool decode_c(FILE* f, PngState& st) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, on_error, on_warning);
  if (!png) {
    std::snprintf(st.text, sizeof st.text, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(st.text, sizeof st.text, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  st.file = f;
  st.limit = kMaxBytesBeforeImage;
  png_set_read_fn(png, &st, read_data);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(png, 64u << 20);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  if (uint64_t{w} * h > kMaxDecodePixels) {
    st.over_w = w;
    st.over_h = h;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // The filtered rows (a filter byte each; a few more when interlaced) take little more than
  // their own size even stored without compression: three times that, plus a mebibyte for chunk
  // framing, is more than any encoder writes.
  const uint64_t filtered = (uint64_t{png_get_rowbytes(png, info)} + 1) * h;
  st.limit = st.read + filtered * 3 + (uint64_t{1} << 20);
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (depth == 16) png_set_scale_16(png);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (color & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 3) {
    std::snprintf(st.text, sizeof st.text, "unsupported PNG pixel layout");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  st.image->width = w;
  st.image->height = h;
  st.image->pixels.resize(static_cast<size_t>(w) * h * 3);
  st.rows->resize(h);
  for (png_uint_32 y = 0; y < h; ++y) (*st.rows)[y] = st.image->pixels.data() + static_cast<size_t>(y) * w * 3;
  png_read_image(png, st.rows->data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

Decoded decode_png_file(const std::string& path) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) throw DecodeError(std::strerror(errno));
  Decoded d;
  std::vector<png_bytep> rows;
  PngState st;
  st.image = &d.image;
  st.rows = &rows;
  if (!decode_c(f.get(), st)) {
    if (st.over_w) check_pixel_budget(st.over_w, st.over_h);
    throw DecodeError(std::string("PNG: ") + st.text);
  }
  d.full_width = d.image.width;
  d.full_height = d.image.height;
  return d;
}

}  // namespace kestro::files
