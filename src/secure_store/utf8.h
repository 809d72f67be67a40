#pragma once
// Small UTF-8 walkers of the secret store: characters are Unicode scalar values. Validity is
// common::utf8_valid (common/utf8.h).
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

}  // namespace kestro::secure_store::utf8
