#pragma once
// Structural similarity of two pictures, measured on reduced grey copies in 8×8 blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "optimize/memory_pool.h"

namespace kestro::optimize {

// A decoded picture: 8-bit RGB, row by row from the top.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t, PoolAllocator<uint8_t>> rgb;  // width * height * 3
};

// Grey copy of a picture, at most 1024 cells on its longer side, one level per cell.
struct LumaGrid {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Geometry of the grid of a W × H picture: its size and which source row / column each
// grid row / column samples (nearest pixel, rounded down).
struct GridGeometry {
  uint32_t width = 1;
  uint32_t height = 1;
  std::vector<uint32_t> src_x;  // per grid column
  std::vector<uint32_t> src_y;  // per grid row
};
GridGeometry grid_geometry(uint32_t w, uint32_t h);

// Grey level of one RGB pixel: 0.114·B + (0.587·G + 0.299·R) in 64-bit floating point, rounded half
// away from zero. The weighted sum is a whole number n of thousandths and the floating-point sum
// lies within far less than a thousandth of it, so both round alike, in integers, unless n is an
// exact half; that case alone takes the floating-point path, whose rounding of the half decides.
uint8_t grey_level_on_half(uint8_t r, uint8_t g, uint8_t b);
inline uint8_t grey_level(uint8_t r, uint8_t g, uint8_t b) {
  const unsigned n = 114u * b + 587u * g + 299u * r;
  if (n % 1000 == 500) return grey_level_on_half(r, g, b);
  return static_cast<uint8_t>((n + 500) / 1000);
}

LumaGrid luma_grid(const Picture& picture);

// Mean SSIM over whole 8×8 blocks of two grids of the same size; 1.0 when there is none.
double ssim_8x8(const uint8_t* a, const uint8_t* b, uint32_t width, uint32_t height);

}  // namespace kestro::optimize
