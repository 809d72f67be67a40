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

// Grey level of one RGB pixel.
uint8_t grey_level(uint8_t r, uint8_t g, uint8_t b);

LumaGrid luma_grid(const Picture& picture);

// Mean SSIM over whole 8×8 blocks of two grids of the same size; 1.0 when there is none.
double ssim_8x8(const uint8_t* a, const uint8_t* b, uint32_t width, uint32_t height);

}  // namespace kestro::optimize
