// Fuzz target: the metadata readers and the decode path over arbitrary bytes, then a round trip
// of whatever decodes. Built with clang's libFuzzer and AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/error.h"
#include "optimize/jpeg_codec.h"
#include "optimize/metadata.h"
#include "optimize/similarity.h"

using namespace kestro::optimize;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes(data, size);
  const auto segments = collect_app_segments(bytes);
  const auto density = output_density(bytes);
  (void)exif_orientation(bytes);

  DecodeLimits limits;
  limits.max_rgb_bytes =
      3u << 20;  // about one megapixel; stays below the mapped-buffer size, so ASan sees every picture
  limits.max_library_memory = 64u << 20;
  try {
    (void)decode_luma_grid(bytes, limits);
    const Picture picture = decode_jpeg_rgb(bytes, limits);
    const LumaGrid grid = luma_grid(picture);
    if (uint64_t(picture.width) * picture.height > 512 * 512) return 0;
    const auto encoded = encode_jpeg(picture, 40, segments, density);
    const LumaGrid again = decode_luma_grid(encoded, limits);
    if (again.width != grid.width || again.height != grid.height) std::abort();
    const double s = ssim_8x8(grid.pixels.data(), again.pixels.data(), grid.width, grid.height);
    if (!(s >= -1.0 && s <= 1.0 + 1e-9)) std::abort();
    if (collect_app_segments(encoded) != segments) std::abort();
    const MeasuredEncoding m = encode_and_decode_grid(picture, 40, segments, density);
    if (m.bytes != encoded || !m.grid || m.grid->pixels != again.pixels) std::abort();
  } catch (const kestro::CommandError&) {
  }
  return 0;
}
