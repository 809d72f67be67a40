#pragma once
// Image files made at test time (no camera samples are shipped) and helpers to look at the
// JPEGs the commands produce.
#include <cstdint>
#include <string>
#include <vector>

#include "files/image.h"

namespace kestro::files::testing {

// A test pattern: mid grey with a bright block over the top-left quarter (stored orientation).
RgbImage pattern_image(uint32_t width, uint32_t height);

struct DngOptions {
  uint32_t width = 64;
  uint32_t height = 48;
  uint16_t orientation = 1;  // TIFF orientation tag (6 = rotate 90 degrees clockwise to view)
  bool bright_top_left = true;
};
// A 16-bit Bayer (RGGB) DNG written with libtiff; neutral grey with a bright top-left quarter.
void write_dng(const std::string& path, const DngOptions& options);

void write_jpeg(const std::string& path, const RgbImage& image, int quality = 90, int exif_orientation = 0,
                bool progressive = false);
// RGBA when alpha is given (one byte per pixel).
void write_png(const std::string& path, const RgbImage& image, const std::vector<uint8_t>* alpha = nullptr);
void write_tiff(const std::string& path, const RgbImage& image);
void write_bmp(const std::string& path, const RgbImage& image);
void write_gif(const std::string& path, const RgbImage& image);  // grey levels only
void write_webp(const std::string& path, const RgbImage& image);

// Large pictures written row by row, never held whole: the pattern's bright top-left quarter on
// a darker ground. A grey PNG of one bit per pixel (black and white instead).
void write_large_png(const std::string& path, uint32_t width, uint32_t height);
// A grey TIFF, deflate-compressed, in strips of rows_per_strip rows (0: one strip).
void write_strip_tiff(const std::string& path, uint32_t width, uint32_t height, uint32_t rows_per_strip = 0);
// A BMP compressed with RLE8: each row runs of grey 200.
void write_rle_bmp(const std::string& path, uint32_t width, uint32_t height);
// A 1 x 1 PNG whose compressed data goes on after its pixel with about `padding` bytes of empty
// deflate blocks (all of it valid, checksums right).
void write_padded_png(const std::string& path, uint64_t padding);

// An empty file of the given length that takes no disk space.
void write_sparse(const std::string& path, uint64_t size);
void write_bytes(const std::string& path, const std::string& bytes);
std::string read_bytes(const std::string& path);

// The bytes of a "data:<mime>;base64," URL; fails the test when the prefix differs.
std::vector<uint8_t> data_url_bytes(const std::string& url, const std::string& mime);

struct JpegInfo {
  RgbImage image;
  bool baseline = false;  // SOF0
  int jfif_major = 0, jfif_minor = 0;
  int density_unit = -1, x_density = 0, y_density = 0;
  int components = 0;
  bool no_subsampling = false;  // every component 1x1
  bool has_exif = false, has_icc = false;
  int luma_dc_quant = 0;             // first entry of quantisation table 0
  std::vector<uint8_t> app_markers;  // APPn marker bytes found (0xE0..0xEF)
};
// Decodes a JPEG and reads its header markers.
JpegInfo inspect_jpeg(const std::vector<uint8_t>& jpeg);

// Mean value of the given quarter of an image (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right).
double quarter_mean(const RgbImage& image, int quarter);

}  // namespace kestro::files::testing
