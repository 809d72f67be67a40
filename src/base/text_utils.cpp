/*
 * Turns bytes into text forms and back: a hash printed as hex, Base64 both ways, percent-decoding,
 * list splitting and ASCII case folding. No function keeps state between calls. Both Base64
 * directions rest on one alphabet, from which the reverse table is built at compile time, and
 * folding or comparing strings goes through the one-character to_lower_ascii.
 */
#include "base/text_utils.h"

#include <array>
#include <cstdio>

namespace kestro::base {

std::string djb2_hex(std::string_view text) {
  uint64_t h = 5381;
  for (unsigned char c : text) h = h * 33 + c;
  char buf[17];
  // Sixteen hex digits of a 64-bit value plus the NUL fill buf exactly. "a" gives 5381 * 33 + 97 =
  // 177670, printed as 2b606.
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(h));
  return buf;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_reverse() {
  std::array<int8_t, 256> r{};
  // -1 marks a byte outside the alphabet. It can't stay 0, because 0 is the value of 'A'.
  for (auto& v : r) v = -1;
  for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return r;
}
constexpr auto kReverse = make_reverse();
}  // namespace

std::string base64_encode(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    // v has 24 bits at most, so this shift leaves six bits and needs no mask; the later ones do.
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (size - i == 1) {
    // The missing bytes count as zero bits: "M" (0x4D) becomes 0x4D0000, whose first two six-bit
    // groups are 19 and 16, giving "TQ==".
    uint32_t v = p[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::vector<uint8_t>> base64_decode_strict(std::string_view t) {
  if (t.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(t.size() / 4 * 3);
  for (size_t i = 0; i < t.size(); i += 4) {
    const bool last = i + 4 == t.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(t[i + k]);
      if (c == '=') {
        // Padding may take only the third and fourth place of the last group, so a group always
        // carries at least one byte.
        if (!last || k < 2) return std::nullopt;
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return std::nullopt;  // data after padding
      v[k] = kReverse[c];
      if (v[k] < 0) return std::nullopt;
    }
    const uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<uint8_t>(n & 0xff));
    // canonical form: the bits below the padding must be zero
    if (pad == 1 && (n & 0xff)) return std::nullopt;
    // "TR==" gives n = 0x4D1000: the byte 0x4D is right, but the leftover bit 0x1000 makes it a
    // second spelling of "TQ==", so it is refused.
    if (pad == 2 && (n & 0xffff)) return std::nullopt;
  }
  return out;
}

std::vector<std::string> split_setting_list(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const size_t semi = list.find(';');
    const std::string_view item = list.substr(0, semi);
    if (!item.empty()) out.emplace_back(item);
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  return out;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = to_lower_ascii(c);
  return out;
}

std::string percent_decode(std::string_view s) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Decoding is a single pass: "%2541" becomes "%41" and is not decoded again. The bound keeps
    // both digit reads inside s, so a trailing "%4" is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  // Equal sizes are what make indexing b with a's positions valid below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (to_lower_ascii(a[i]) != to_lower_ascii(b[i])) return false;
  return true;
}

}  // namespace kestro::base
