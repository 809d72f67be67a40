/*
 * Shrinks a picture to a small grey grid and scores how alike two such grids are. grid_geometry
 * picks the size and the source pixel behind each cell, and luma_grid follows that plan to fill
 * the cells. ssim_8x8 takes the raw cells of two grids and relies on both buffers holding width *
 * height bytes.
 */
#include "optimize/similarity.h"

#include <algorithm>
#include <cmath>

namespace kestro::optimize {

GridGeometry grid_geometry(uint32_t w, uint32_t h) {
  GridGeometry g;
  // The longer side sets one factor for both axes, so proportions hold: 4000×3000 gives c =
  // 3.90625 and a 1024×768 grid. The floor of 1 keeps small pictures at their own size.
  double c = static_cast<double>(std::max(w, h)) / 1024.0;
  if (c < 1.0) c = 1.0;
  const auto scaled = [c](uint32_t n) {
    const double r = std::round(static_cast<double>(n) / c);  // half away from zero
    // A thin side may round to nothing (5000×1 gives 0.2), yet the grid needs at least one row and
    // column.
    return r < 1.0 ? uint32_t{1} : static_cast<uint32_t>(r);
  };
  g.width = scaled(w);
  g.height = scaled(h);
  const auto source = [c](uint32_t i, uint32_t n) {
    const double s = std::floor(static_cast<double>(i) * c);
    const double last = n == 0 ? 0.0 : static_cast<double>(n - 1);
    return static_cast<uint32_t>(std::min(last, s));
  };
  g.src_x.resize(g.width);
  g.src_y.resize(g.height);
  for (uint32_t k = 0; k < g.width; ++k) g.src_x[k] = source(k, w);
  for (uint32_t r = 0; r < g.height; ++r) g.src_y[r] = source(r, h);
  return g;
}

uint8_t grey_level_on_half(uint8_t r, uint8_t g, uint8_t b) {
  // Keep this order of additions: only exact halves arrive from grey_level, and there the last bit
  // of the sum decides between two levels.
  const double v = std::round(0.114 * b + (0.587 * g + 0.299 * r));
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

LumaGrid luma_grid(const Picture& p) {
  const GridGeometry g = grid_geometry(p.width, p.height);
  LumaGrid out;
  out.width = g.width;
  out.height = g.height;
  out.pixels.resize(static_cast<size_t>(g.width) * g.height);
  // The geometry still has at least one cell here, so the zero-filled grid is returned before a
  // missing pixel is read.
  if (p.width == 0 || p.height == 0) return out;
  for (uint32_t r = 0; r < g.height; ++r) {
    const uint8_t* row = p.rgb.data() + static_cast<size_t>(g.src_y[r]) * p.width * 3;
    uint8_t* dst = out.pixels.data() + static_cast<size_t>(r) * g.width;
    for (uint32_t k = 0; k < g.width; ++k) {
      const uint8_t* px = row + static_cast<size_t>(g.src_x[k]) * 3;
      dst[k] = grey_level(px[0], px[1], px[2]);
    }
  }
  return out;
}

double ssim_8x8(const uint8_t* a, const uint8_t* b, uint32_t width, uint32_t height) {
  if (height < 8) return 1.0;
  const double c1 = (0.01 * 255.0) * (0.01 * 255.0);
  const double c2 = (0.03 * 255.0) * (0.03 * 255.0);
  double total = 0.0;
  uint64_t blocks = 0;
  for (uint64_t by = 0; by + 8 <= height; by += 8) {
    for (uint64_t bx = 0; bx + 8 <= width; bx += 8) {
      double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
      for (uint64_t j = 0; j < 8; ++j) {
        const uint8_t* ra = a + (by + j) * width + bx;
        const uint8_t* rb = b + (by + j) * width + bx;
        for (int i = 0; i < 8; ++i) {
          const double x = ra[i], y = rb[i];
          sx += x;
          sy += y;
          sxx += x * x;
          syy += y * y;
          sxy += x * y;
        }
      }
      const double mx = sx / 64.0, my = sy / 64.0;
      const double vx = sxx / 64.0 - mx * mx;
      const double vy = syy / 64.0 - my * my;
      const double cxy = sxy / 64.0 - mx * my;
      // c1 and c2 keep the divisor above zero for flat blocks. Identical blocks score 1; all black
      // against all white scores about 0.0001.
      total += ((2.0 * cxy + c2) * (2.0 * mx * my + c1)) / ((vx + vy + c2) * (mx * mx + my * my + c1));
      ++blocks;
    }
  }
  return blocks == 0 ? 1.0 : total / static_cast<double>(blocks);
}

}  // namespace kestro::optimize
