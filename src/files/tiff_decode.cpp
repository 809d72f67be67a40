// TIFF decoding (libtiff's RGBA reader): rows in stored order, alpha dropped.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <vector>

#include "files/image.h"

namespace kestro::files {
namespace {

// Memory of the band of rows read at once (RGBA); the library's own buffer of one strip or tile
// is bounded alike.
constexpr uint64_t kMaxBandBytes = uint64_t{256} << 20;

struct TiffMessages {
  char text[512] = {0};
};

int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* m = static_cast<TiffMessages*>(user);
  if (!m->text[0]) {
    char body[400];
    std::vsnprintf(body, sizeof body, fmt, ap);
    std::snprintf(m->text, sizeof m->text, "%s%s%s", module ? module : "", module ? ": " : "", body);
  }
  return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

Decoded decode_tiff_file(const std::string& path, uint32_t box) {
  TiffMessages msgs;
  std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), on_error, &msgs);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), on_warning, &msgs);
  // One strip or tile is decoded whole: a file that stores a huge picture in one piece fails
  // here instead of taking gigabytes.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(kMaxBandBytes));
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "r", opts.get()));
  auto fail = [&](const char* fallback) -> DecodeError {
    return DecodeError(std::string("TIFF: ") + (msgs.text[0] ? msgs.text : fallback));
  };
  if (!tif) throw fail("cannot open the file");
  uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  if (w == 0 || h == 0) throw fail("invalid image size");
  check_pixel_budget(w, h, box > 0 ? kMaxBandedDecodePixels : kMaxDecodePixels);
  char emsg[1024] = {0};
  if (!TIFFRGBAImageOK(tif.get(), emsg)) throw DecodeError(std::string("TIFF: ") + emsg);
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tif.get(), 0, emsg)) throw DecodeError(std::string("TIFF: ") + emsg);
  struct End {
    TIFFRGBAImage* img;
    ~End() { TIFFRGBAImageEnd(img); }
  } end{&img};
  // Ask for the file's own orientation: rows come out as stored, nothing is flipped.
  img.req_orientation = img.orientation;

  // A preview needs far fewer pixels than a large file holds: blocks of k x k pixels are
  // averaged as the rows are read, band by band, so memory stays at one band and the reduced
  // picture (which still holds at least twice the preview's size for the final resampling).
  uint32_t k = 1;
  if (box > 0) {
    const auto [tw, th] = fit_in_box(w, h, box);
    if (tw > 0 && th > 0) k = std::max<uint32_t>(1, std::min(w / (2 * tw), h / (2 * th)));
  }
  const uint32_t ow = (w + k - 1) / k, oh = (h + k - 1) / k;
  uint32_t band = k * std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{4} << 20) / w / k));
  // Each band is read from the start of every strip (or row of tiles) it crosses: a band shorter
  // than a strip would inflate that strip again for every band, a one-strip picture once per
  // band. A band therefore holds at least a whole strip, and a strip too tall for one band of
  // bounded memory is refused.
  uint32_t piece = 0;
  if (TIFFIsTiled(tif.get()))
    TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &piece);
  else
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &piece);
  piece = std::clamp<uint32_t>(piece, 1, h);
  if (piece > band) {
    if (uint64_t{w} * piece * 4 > kMaxBandBytes)
      throw DecodeError("TIFF: the image is stored in strips or tiles too large to read");
    band = (piece + k - 1) / k * k;
  }
  std::vector<uint32_t> raster(static_cast<size_t>(w) * std::min(band, h));
  std::vector<uint32_t> sums(static_cast<size_t>(ow) * 3);
  Decoded d;
  d.image.width = ow;
  d.image.height = oh;
  d.image.pixels.resize(static_cast<size_t>(ow) * oh * 3);
  for (uint32_t y0 = 0; y0 < h; y0 += band) {
    const uint32_t rows = std::min(band, h - y0);
    img.row_offset = static_cast<int>(y0);
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, raster.data(), w, rows)) throw fail("cannot read the image data");
    for (uint32_t r0 = 0; r0 < rows; r0 += k) {
      const uint32_t rn = std::min(k, rows - r0);
      std::fill(sums.begin(), sums.end(), 0);
      for (uint32_t r = r0; r < r0 + rn; ++r) {
        const uint32_t* row = raster.data() + static_cast<size_t>(r) * w;
        for (uint32_t x = 0; x < w; ++x) {
          const uint32_t p = row[x];
          uint32_t* s3 = sums.data() + static_cast<size_t>(x / k) * 3;
          s3[0] += TIFFGetR(p);
          s3[1] += TIFFGetG(p);
          s3[2] += TIFFGetB(p);
        }
      }
      uint8_t* out = d.image.pixels.data() + static_cast<size_t>((y0 + r0) / k) * ow * 3;
      for (uint32_t ox = 0; ox < ow; ++ox) {
        const uint32_t cols = std::min(k, w - ox * k);
        const uint32_t n = cols * rn;
        for (int c = 0; c < 3; ++c) out[ox * 3 + c] = static_cast<uint8_t>((sums[ox * 3 + c] + n / 2) / n);
      }
    }
  }
  d.full_width = w;
  d.full_height = h;
  return d;
}

}  // namespace kestro::files
