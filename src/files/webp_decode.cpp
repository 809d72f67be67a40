// WebP decoding (libwebp): still images as RGB; for an animation, its first frame.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "files/image.h"

namespace kestro::files {
namespace {

struct AnimDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

}  // namespace

// Reads the whole file, checks the size stated in its header against the pixel budget, then
// decodes either the first animation frame or the still image into tightly packed RGB. Failures
// are thrown as DecodeError.
Decoded decode_webp_file(const std::string& path) {
  // A WebP image holds at most 16383 x 16383 pixels; no real file comes near 1 GiB.
  const std::vector<uint8_t> data = read_image_file(path, uint64_t{1} << 30);
  WebPBitstreamFeatures features;
  // Parses only the headers, so an oversized picture is turned down before its pixel buffer is
  // allocated.
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK)
    throw DecodeError("WebP: invalid or truncated data");
  check_pixel_budget(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height));
  Decoded d;
  d.image.width = static_cast<uint32_t>(features.width);
  d.image.height = static_cast<uint32_t>(features.height);
  const size_t n = static_cast<size_t>(d.image.width) * d.image.height;
  if (features.has_animation) {
    // Borrows the bytes without copying; data is declared before the decoder and so outlives it.
    WebPData wd{data.data(), data.size()};
    WebPAnimDecoderOptions opts;
    WebPAnimDecoderOptionsInit(&opts);
    // The animation decoder offers only four-byte pixel modes, hence the repacking to three bytes
    // below.
    opts.color_mode = MODE_RGBA;
    opts.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, AnimDeleter> dec(WebPAnimDecoderNew(&wd, &opts));
    if (!dec) throw DecodeError("WebP: invalid animation");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(dec.get(), &info)) throw DecodeError("WebP: invalid animation");
    // The canvas size determines this branch's allocation, so it gets its own budget check.
    check_pixel_budget(info.canvas_width, info.canvas_height);
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp) || !frame)
      throw DecodeError("WebP: the first frame cannot be decoded");
    d.image.width = info.canvas_width;
    d.image.height = info.canvas_height;
    const size_t m = static_cast<size_t>(info.canvas_width) * info.canvas_height;
    d.image.pixels.resize(m * 3);
    // The frame belongs to the decoder and must be copied while dec lives. Pixel 2 moves from
    // bytes 8-10 to bytes 6-8; its alpha in byte 11 is dropped.
    for (size_t i = 0; i < m; ++i) std::memcpy(&d.image.pixels[i * 3], frame + i * 4, 3);
  } else {
    d.image.pixels.resize(n * 3);
    // Rows have no padding: a width of 100 gives a stride of 300 bytes.
    const int stride = features.width * 3;
    if (!WebPDecodeRGBInto(data.data(), data.size(), d.image.pixels.data(), d.image.pixels.size(), stride))
      throw DecodeError("WebP: invalid or truncated data");
  }
  d.full_width = d.image.width;
  d.full_height = d.image.height;
  return d;
}

}  // namespace kestro::files
