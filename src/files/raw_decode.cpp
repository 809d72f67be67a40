// Camera RAW decoding and development (LibRaw).
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "files/image.h"

namespace kestro::files {
namespace {

// Largest sensor LibRaw may unpack here (raw_width x raw_height): beyond every camera made.
constexpr uint64_t kMaxRawPixels = uint64_t{1} << 29;

struct ProcessedFree {
  void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};

// The decoder reports data errors through its return codes; its default callbacks would also
// print them on the standard error stream.
void quiet_data_error(void*, const char*, const int) {}
void quiet_memory_error(void*, const char*, const char*) {}

void configure(LibRaw& lr, bool half) {
  auto& p = lr.imgdata.params;
  p.use_camera_wb = 1;  // the white balance the camera recorded
  p.output_bps = 8;
  p.half_size = half ? 1 : 0;
}

// Opens and unpacks; returns the LibRaw code.
int open_raw(LibRaw& lr, const std::string& path) {
  int rc = lr.open_file(path.c_str());
  if (rc != LIBRAW_SUCCESS) return rc;
  const auto& s = lr.imgdata.sizes;
  if (uint64_t{s.raw_width} * s.raw_height > kMaxRawPixels || s.width == 0 || s.height == 0) return LIBRAW_TOO_BIG;
  return lr.unpack();
}

RgbImage develop(LibRaw& lr) {
  int rc = lr.dcraw_process();
  if (rc != LIBRAW_SUCCESS) throw DecodeError(libraw_strerror(rc));
  rc = LIBRAW_SUCCESS;
  std::unique_ptr<libraw_processed_image_t, ProcessedFree> img(lr.dcraw_make_mem_image(&rc));
  if (!img || rc != LIBRAW_SUCCESS) throw DecodeError(libraw_strerror(rc ? rc : LIBRAW_UNSPECIFIED_ERROR));
  if (img->type != LIBRAW_IMAGE_BITMAP || img->bits != 8 || (img->colors != 3 && img->colors != 1))
    throw DecodeError("Unexpected developed image layout");
  check_pixel_budget(img->width, img->height);
  RgbImage out;
  out.width = img->width;
  out.height = img->height;
  const size_t n = size_t{out.width} * out.height;
  if (img->data_size < n * img->colors) throw DecodeError("Developed image is truncated");
  if (img->colors == 3) {
    out.pixels.assign(img->data, img->data + n * 3);
  } else {
    out.pixels.resize(n * 3);
    for (size_t i = 0; i < n; ++i) out.pixels[i * 3] = out.pixels[i * 3 + 1] = out.pixels[i * 3 + 2] = img->data[i];
  }
  return out;
}

}  // namespace

bool decode_raw_file(const std::string& path, uint32_t box, Decoded& out, std::string* not_raw) {
  auto lr = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  lr->set_dataerror_handler(quiet_data_error, nullptr);
  lr->set_memerror_handler(quiet_memory_error, nullptr);
  const int rc = open_raw(*lr, path);
  if (rc != LIBRAW_SUCCESS) {
    // Not a file the RAW decoder reads (or one it cannot unpack): the caller tries the ordinary
    // decoders and reports this text when they fail too.
    if (not_raw) *not_raw = rc == LIBRAW_FILE_UNSUPPORTED ? "" : libraw_strerror(rc);
    return false;
  }
  // Size of the developed image at full size, orientation applied.
  const auto& s = lr->imgdata.sizes;
  uint32_t fw = s.width, fh = s.height;
  if (s.flip & 4) std::swap(fw, fh);
  const bool plain_pixels = s.pixel_aspect > 0.999 && s.pixel_aspect < 1.001;
  bool half = false;
  if (box > 0 && plain_pixels && lr->imgdata.idata.filters != 0) {
    const auto [tw, th] = fit_in_box(fw, fh, box);
    half = fw / 2 >= tw && fh / 2 >= th;
  }
  try {
    configure(*lr, half);
    RgbImage img = develop(*lr);
    const bool matches_half = half && img.width * 2 + 2 >= fw && img.width * 2 <= fw + 2 && img.height * 2 + 2 >= fh &&
                              img.height * 2 <= fh + 2;
    if (half && !matches_half && !(img.width == fw && img.height == fh)) {
      // The half-size development came out at an unexpected size (rotated sensor layouts):
      // develop again at full size so the fit is computed on the real image.
      lr->recycle();
      const int rc2 = open_raw(*lr, path);
      if (rc2 != LIBRAW_SUCCESS) throw DecodeError(libraw_strerror(rc2));
      configure(*lr, false);
      img = develop(*lr);
      half = false;
    }
    if (!half) fw = img.width, fh = img.height;
    out.image = std::move(img);
    out.full_width = fw;
    out.full_height = fh;
  } catch (const std::bad_alloc&) {
    throw DecodeError(libraw_strerror(LIBRAW_UNSUFFICIENT_MEMORY));
  }
  return true;
}

}  // namespace kestro::files
