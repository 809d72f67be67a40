#pragma once
// Small shared text helpers: djb2 names, strict Base64, lower-casing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::base {

// djb2 (seed 5381, h = h*33 + byte, 64-bit wrapping) as lower-case hex without leading zeros.
std::string djb2_hex(std::string_view text);

// Standard Base64 (RFC 4648) with "=" padding.
std::string base64_encode(const void* data, size_t size);
inline std::string base64_encode(std::string_view s) {
  return base64_encode(s.data(), s.size());
}
// Strict decoding: standard alphabet, padding required, no white space, canonical trailing bits.
// Returns nullopt for anything else.
std::optional<std::vector<uint8_t>> base64_decode_strict(std::string_view text);

inline char to_lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string to_lower_ascii(std::string_view s);
// "%XX" (two hex digits) turned into its byte; everything else, a lone "%" included, kept.
std::string percent_decode(std::string_view s);

// The items of a ";"-separated build-setting list, empty items left out.
std::vector<std::string> split_setting_list(std::string_view list);
// Equal after ASCII lower-casing (header names, hex digests).
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace kestro::base
