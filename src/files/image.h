#pragma once
// Decoded images: 8-bit RGB, three bytes per pixel, rows top to bottom, no alpha.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestro::files {

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3
};

// A decoder's failure; what() is the decoder's own text.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A picture decoded whole is refused above this many pixels before anything is decoded: about
// 134 MP (400 MB as RGB), above the largest photos of the trade (about 100 MP), so a header that
// promises more costs neither minutes nor gigabytes.
inline constexpr uint64_t kMaxDecodePixels = uint64_t{1} << 27;
// A TIFF preview is read band by band into a reduced picture and never held whole: it may be as
// large as 16384 x 16384.
inline constexpr uint64_t kMaxBandedDecodePixels = uint64_t{1} << 28;
// Throws DecodeError when width x height is above limit.
void check_pixel_budget(uint64_t width, uint64_t height, uint64_t limit = kMaxDecodePixels);

// Whole content of a file for the decoders that need it in memory; a file above max_bytes is
// refused (DecodeError) before anything is read.
std::vector<uint8_t> read_image_file(const std::string& path, uint64_t max_bytes);

// Fits width x height into a square box of side max (never enlarging; max 0 keeps the size).
// The ratios are computed in single precision and the free side truncated toward zero.
std::pair<uint32_t, uint32_t> fit_in_box(uint32_t width, uint32_t height, uint32_t max);

// Resamples src to width x height with a smoothing (triangle) filter whose support widens
// with the reduction, so down-scaling averages every source pixel.
RgbImage resize_image(const RgbImage& src, uint32_t width, uint32_t height);

// An image as decoded, possibly at a reduced size, with the size of the whole image.
struct Decoded {
  RgbImage image;
  uint32_t full_width = 0;
  uint32_t full_height = 0;
};

// Ordinary decoders. box > 0 lets a decoder return a reduced size that is still at least the
// size the image will be fitted to (fit_in_box of the whole image); box 0 asks for full size.
Decoded decode_jpeg_file(const std::string& path, uint32_t box);
Decoded decode_png_file(const std::string& path);
Decoded decode_gif_file(const std::string& path);
Decoded decode_webp_file(const std::string& path);
Decoded decode_tiff_file(const std::string& path, uint32_t box = 0);
Decoded decode_bmp_file(const std::string& path);

// Ordinary decoding by the file's extension (ASCII lower-cased): png, jpg/jpeg, gif, webp,
// tif/tiff, bmp. Any other extension throws DecodeError with kUnknownFormatText.
Decoded decode_by_extension(const std::string& path, uint32_t box, const std::string& open_path = {});
inline constexpr const char* kUnknownFormatText = "The image format could not be determined";

// Camera RAW decoding and development (demosaicing, the camera's levels and white balance,
// default tone curve and gamma, orientation applied). Returns false, with the decoder's text in
// *not_raw, when the RAW decoder does not recognise the file. Development errors throw
// DecodeError. With box > 0 a half-size development is used when it still covers the fit.
bool decode_raw_file(const std::string& path, uint32_t box, Decoded& out, std::string* not_raw);

// JPEG encoding: baseline, JFIF 1.02 (aspect 1:1, no thumbnail), Y/Cb/Cr without chroma
// subsampling, standard tables scaled for quality, no other metadata. Throws std::runtime_error
// with the encoder's text.
std::vector<uint8_t> encode_jpeg(const RgbImage& image, int quality);

}  // namespace kestro::files
