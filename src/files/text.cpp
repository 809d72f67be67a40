/*
 * Checks, lower-cases and trims UTF-8 text without any shared state. The validity check is a
 * decoder written out by hand, while the other two functions lean on ICU and expect text that
 * would pass that check. Lower-casing returns a new string; trimming returns a view into the
 * caller's bytes, which must outlive it.
 */
#include "files/text.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace kestro::files {

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // C0 and C1 could only begin overlong forms, so starting at C2 spares two-byte sequences the
    // range check below.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Must precede the continuation loop, which would otherwise read past the end of a cut-off
    // sequence.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // E0 80 AF decodes to 0x2F, below 0x800, so it is overlong; ED A0 80 gives the surrogate
    // 0xD800; F4 90 80 80 gives 0x110000. All three are rejected.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string lower_unicode(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    std::string out(s);
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // UTF-8 -> UTF-16 -> lower (root locale) -> UTF-8.
  UErrorCode st = U_ZERO_ERROR;
  int32_t n16 = 0;
  // This call only measures: with no buffer ICU reports an overflow and the length needed. The
  // status is reset before the next call because ICU functions do nothing when handed a failed
  // status.
  u_strFromUTF8(nullptr, 0, &n16, s.data(), static_cast<int32_t>(s.size()), &st);
  if (st != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(st)) return std::string(s);
  std::vector<UChar> src(static_cast<size_t>(n16) + 1);
  st = U_ZERO_ERROR;
  u_strFromUTF8(src.data(), n16 + 1, &n16, s.data(), static_cast<int32_t>(s.size()), &st);
  if (U_FAILURE(st)) return std::string(s);
  // Lower-casing can lengthen text: U+0130 becomes two units. Three units for each one read is the
  // first guess, and the overflow branch retries with the exact length.
  std::vector<UChar> low(static_cast<size_t>(n16) * 3 + 1);
  st = U_ZERO_ERROR;
  int32_t nl = u_strToLower(low.data(), static_cast<int32_t>(low.size()), src.data(), n16, "", &st);
  if (st == U_BUFFER_OVERFLOW_ERROR) {
    low.resize(static_cast<size_t>(nl) + 1);
    st = U_ZERO_ERROR;
    nl = u_strToLower(low.data(), static_cast<int32_t>(low.size()), src.data(), n16, "", &st);
  }
  if (U_FAILURE(st)) return std::string(s);
  int32_t n8 = 0;
  st = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &n8, low.data(), nl, &st);
  std::string out(static_cast<size_t>(n8), '\0');
  st = U_ZERO_ERROR;
  // The buffer has no room for a terminator, so the not-terminated warning counts as success.
  u_strToUTF8(out.data(), n8, &n8, low.data(), nl, &st);
  if (U_FAILURE(st) && st != U_STRING_NOT_TERMINATED_WARNING) return std::string(s);
  return out;
}

namespace {
// Zero-width space (U+200B) and the byte order mark (U+FEFF) are not in this set, so trimming
// keeps them.
bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}
}  // namespace

std::string_view trim_unicode(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t i = begin;
    UChar32 cp;
    U8_NEXT(p, i, n, cp);
    if (cp < 0 || !is_white_space(static_cast<uint32_t>(cp))) break;
    begin = i;
  }
  int32_t end = n;
  // Stops at begin, so all-blank text yields an empty view. For the bytes C2 A0 61 20, begin
  // becomes 2 and end becomes 3, leaving "a".
  while (end > begin) {
    int32_t i = end;
    UChar32 cp;
    U8_PREV(p, begin, i, cp);
    if (cp < 0 || !is_white_space(static_cast<uint32_t>(cp))) break;
    end = i;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

}  // namespace kestro::files
