/*
 * Shared helpers for decoding and scaling images: a size check, a bounded file read, the choice of
 * a target size and the resampling itself. resize_image works in two passes, with make_taps
 * working out beforehand which source samples feed each output row and column and how strongly.
 * Each output row is first blended from source rows into a float buffer, then blended across, and
 * to_byte rounds only the final result. Failures in the size check and the file read are thrown as
 * DecodeError.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <string>

#include "files/image.h"

namespace kestro::files {

// A product equal to the limit passes. The 64-bit arguments keep the product of two 32-bit sides
// from wrapping.
void check_pixel_budget(uint64_t width, uint64_t height, uint64_t limit) {
  if (width * height > limit)
    throw DecodeError("Image dimensions " + std::to_string(width) + "x" + std::to_string(height) +
                      " exceed the decoder's memory limit");
}

std::vector<uint8_t> read_image_file(const std::string& path, uint64_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw DecodeError(std::strerror(errno));
  // Closes the descriptor on return and on every throw below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) throw DecodeError(std::strerror(errno));
  // Rejects an oversized file before any memory is reserved for it.
  if (static_cast<uint64_t>(st.st_size) > max_bytes) throw DecodeError("The file is too large to decode");
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DecodeError(std::strerror(errno));
    }
    if (n == 0) break;
    // Checked again while reading, since the file can grow after fstat or report a size smaller
    // than what it delivers.
    if (data.size() + static_cast<size_t>(n) > max_bytes) throw DecodeError("The file is too large to decode");
    data.insert(data.end(), buf, buf + n);
  }
  return data;
}

// Shrinks to fit a square of side max, keeping the proportions, and never enlarges; max 0 means no
// limit. The side with the larger ratio becomes max and the other is divided by that ratio,
// fraction dropped: 4000x3000 with max 1000 has ratios 4 and 3 and gives 1000x750.
std::pair<uint32_t, uint32_t> fit_in_box(uint32_t width, uint32_t height, uint32_t max) {
  if (max == 0) return {width, height};
  const float rw = static_cast<float>(width) / static_cast<float>(max);
  const float rh = static_cast<float>(height) / static_cast<float>(max);
  if (rw <= 1.0f && rh <= 1.0f) return {width, height};
  if (rw < rh) return {static_cast<uint32_t>(static_cast<float>(width) / rh), max};
  return {max, static_cast<uint32_t>(static_cast<float>(height) / rw)};
}

namespace {

// Taps of one output sample: the first source index and the normalised weights.
struct Taps {
  uint32_t first = 0;
  std::vector<float> weights;
};

// Builds triangle-filter weights that add up to about 1 for each output sample. Both sizes must be
// above zero, which resize_image ensures. For src 4 and dst 2, sample 0 has its centre at 1.0 and
// support 2: the raw weights 0.75, 0.75, 0.25 and 0 are divided by 1.75, and the last is trimmed.
std::vector<Taps> make_taps(uint32_t src, uint32_t dst) {
  std::vector<Taps> out(dst);
  const double scale = static_cast<double>(src) / dst;
  // When shrinking, the filter widens with the scale so that no source pixel is skipped; when
  // enlarging, it stays at 1 and blends neighbouring pixels.
  const double support = std::max(scale, 1.0);
  for (uint32_t i = 0; i < dst; ++i) {
    const double center = (i + 0.5) * scale;
    const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(center - support)));
    const int64_t hi = std::min<int64_t>(src - 1, static_cast<int64_t>(std::ceil(center + support)));
    Taps& t = out[i];
    t.first = static_cast<uint32_t>(lo);
    double sum = 0;
    std::vector<double> w;
    for (int64_t j = lo; j <= hi; ++j) {
      const double x = std::fabs((j + 0.5 - center) / support);
      const double v = x < 1.0 ? 1.0 - x : 0.0;
      w.push_back(v);
      sum += v;
    }
    if (sum <= 0) {  // cannot happen for a non-empty range, but keep a sample
      w.assign(w.size(), 0.0);
      const int64_t nearest = std::clamp<int64_t>(static_cast<int64_t>(center), lo, hi);
      w[static_cast<size_t>(nearest - lo)] = 1.0;
      sum = 1.0;
    }
    // Trim zero weights at both ends.
    size_t a = 0, b = w.size();
    while (a < b && w[a] == 0.0) ++a;
    while (b > a && w[b - 1] == 0.0) --b;
    // first must move along with the trimmed front, or the weights would apply to the wrong source
    // samples.
    t.first += static_cast<uint32_t>(a);
    for (size_t k = a; k < b; ++k) t.weights.push_back(static_cast<float>(w[k] / sum));
  }
  return out;
}

uint8_t to_byte(float v) {
  const float r = std::nearbyint(v);
  // Clamped before the cast, because converting an out-of-range float to a byte is undefined.
  return static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

}  // namespace

RgbImage resize_image(const RgbImage& src, uint32_t width, uint32_t height) {
  if (width == src.width && height == src.height) return src;
  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height * 3);
  // Leaves before make_taps, which divides by the target size and needs at least one source
  // sample.
  if (width == 0 || height == 0 || src.width == 0 || src.height == 0) return out;
  const auto htaps = make_taps(src.width, width);
  const auto vtaps = make_taps(src.height, height);
  const size_t src_stride = static_cast<size_t>(src.width) * 3;
  // Holds one row at source width, reused for each output row. It is summed into, so it has to be
  // cleared every time.
  std::vector<float> row(src_stride);
  for (uint32_t y = 0; y < height; ++y) {
    // Vertical pass: one weighted source row.
    std::fill(row.begin(), row.end(), 0.0f);
    const Taps& vt = vtaps[y];
    for (size_t k = 0; k < vt.weights.size(); ++k) {
      const float w = vt.weights[k];
      const uint8_t* s = src.pixels.data() + (vt.first + k) * src_stride;
      for (size_t i = 0; i < src_stride; ++i) row[i] += w * s[i];
    }
    // Horizontal pass into the output row.
    uint8_t* d = out.pixels.data() + static_cast<size_t>(y) * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      const Taps& ht = htaps[x];
      float r = 0, g = 0, b = 0;
      const float* s = row.data() + static_cast<size_t>(ht.first) * 3;
      for (size_t k = 0; k < ht.weights.size(); ++k) {
        const float w = ht.weights[k];
        r += w * s[k * 3];
        g += w * s[k * 3 + 1];
        b += w * s[k * 3 + 2];
      }
      d[x * 3] = to_byte(r);
      d[x * 3 + 1] = to_byte(g);
      d[x * 3 + 2] = to_byte(b);
    }
  }
  return out;
}

}  // namespace kestro::files
