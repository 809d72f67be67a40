// TIFF decoding (libtiff's RGBA reader): rows in stored order, alpha dropped.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "files/image.h"

namespace kestro::files {
namespace {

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

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

Decoded decode_tiff_file(const std::string& path) {
  TiffMessages msgs;
  std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), on_error, &msgs);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), on_warning, &msgs);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), tmsize_t{1} << 30);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "r", opts.get()));
  auto fail = [&](const char* fallback) -> DecodeError {
    return DecodeError(std::string("TIFF: ") + (msgs.text[0] ? msgs.text : fallback));
  };
  if (!tif) throw fail("cannot open the file");
  uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  if (w == 0 || h == 0) throw fail("invalid image size");
  check_pixel_budget(w, h);
  char emsg[1024] = {0};
  if (!TIFFRGBAImageOK(tif.get(), emsg)) throw DecodeError(std::string("TIFF: ") + emsg);
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tif.get(), 0, emsg)) throw DecodeError(std::string("TIFF: ") + emsg);
  // Ask for the file's own orientation: rows come out as stored, nothing is flipped.
  img.req_orientation = img.orientation;
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  const int ok = TIFFRGBAImageGet(&img, raster.data(), w, h);
  TIFFRGBAImageEnd(&img);
  if (!ok) throw fail("cannot read the image data");
  Decoded d;
  d.image.width = w;
  d.image.height = h;
  d.image.pixels.resize(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < raster.size(); ++i) {
    const uint32_t p = raster[i];
    d.image.pixels[i * 3] = static_cast<uint8_t>(TIFFGetR(p));
    d.image.pixels[i * 3 + 1] = static_cast<uint8_t>(TIFFGetG(p));
    d.image.pixels[i * 3 + 2] = static_cast<uint8_t>(TIFFGetB(p));
  }
  d.full_width = w;
  d.full_height = h;
  return d;
}

}  // namespace kestro::files
