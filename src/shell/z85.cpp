/*
 * Converts between raw bytes and Z85 text, and draws random values from the kernel. Both
 * directions treat four bytes as one big-endian 32-bit number and five characters as its base-85
 * digits, highest first, over one shared alphabet. The encoder throws on a bad length, while the
 * decoder answers nullopt for bad text.
 */
#include "shell/z85.h"

#include <sys/random.h>

#include <stdexcept>

namespace kestro::shell {
namespace {
constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

void fill_random(void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    // getrandom may return fewer bytes than asked for, so the loop goes on from where it stopped.
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) throw std::runtime_error("getrandom failed");
    p += got;
    n -= static_cast<size_t>(got);
  }
}
}  // namespace

std::string z85_encode(const std::vector<uint8_t>& data) {
  if (data.size() % 4 != 0) throw std::invalid_argument("z85: length must be a multiple of 4");
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (size_t i = 0; i < data.size(); i += 4) {
    uint32_t v = (uint32_t(data[i]) << 24) | (uint32_t(data[i + 1]) << 16) | (uint32_t(data[i + 2]) << 8) | data[i + 3];
    char chunk[5];
    // Remainders come out lowest digit first, so the chunk fills from the back: bytes 0, 0, 0, 85
    // give "00010".
    for (int k = 4; k >= 0; --k) {
      chunk[k] = kChars[v % 85];
      v /= 85;
    }
    out.append(chunk, 5);
  }
  return out;
}

std::optional<std::vector<uint8_t>> z85_decode(const std::string& text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); i += 5) {
    uint64_t v = 0;
    for (size_t k = 0; k < 5; ++k) {
      const char* pos = nullptr;
      for (const char* c = kChars; *c; ++c)
        if (*c == text[i + k]) pos = c;
      if (!pos) return std::nullopt;
      v = v * 85 + static_cast<uint64_t>(pos - kChars);
    }
    // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold, hence the 64-bit sum and
    // this refusal.
    if (v > 0xffffffffULL) return std::nullopt;
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
  }
  return out;
}

std::string make_invoke_key() {
  std::vector<uint8_t> bytes(16);
  fill_random(bytes.data(), bytes.size());
  return z85_encode(bytes);
}

uint64_t random_u64() {
  uint64_t v;
  fill_random(&v, sizeof v);
  return v;
}

}  // namespace kestro::shell
