#pragma once
// Small UTF-8 helpers of the secret store: characters are Unicode scalar values.
#include <cstddef>
#include <string_view>

namespace kestro::secure_store::utf8 {

// Length in bytes of the sequence that starts with lead byte b (1 for a stray byte).
inline std::size_t sequence_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
  if (b >= 0xC2) return 2;
  return 1;
}

// Index just past the character starting at i; never past the end.
inline std::size_t next(std::string_view s, std::size_t i) {
  const std::size_t n = sequence_length(static_cast<unsigned char>(s[i]));
  return i + n <= s.size() ? i + n : s.size();
}

inline std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i = next(s, i)) ++n;
  return n;
}

// Number of UTF-16 code units of s (characters outside the Basic Multilingual Plane take two).
inline std::size_t utf16_units(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t j = next(s, i);
    n += (j - i == 4) ? 2 : 1;
    i = j;
  }
  return n;
}

// Strict validation (no overlong forms, no surrogates, nothing above U+10FFFF). NUL is text.
inline bool is_valid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace kestro::secure_store::utf8
