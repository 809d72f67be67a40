/*
 * Checks, repairs, measures, cuts, trims and lower-cases UTF-8 held in byte strings. Validation
 * and lossy decoding share one sequence scanner, so they agree on what is ill-formed. Counting and
 * cutting only look for bytes that are not continuation bytes, which is right only for text
 * already known to be valid. Lower-casing goes through ICU's UTF-16 functions unless the text is
 * pure ASCII, and hands back the input when a conversion fails.
 */
#include "base/utf8.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace kestro::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed sequence at s[i], or 0 with `bad` set to the number of bytes of
// its maximal ill-formed subpart (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  // The caller must pass i < s.size(); this read is not checked.
  const auto b0 = static_cast<uint8_t>(s[i]);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t len;
  // Only the second byte ever has a narrower range, and the lead byte decides it: E0 and F0 raise
  // the low end to shut out overlong forms, ED lowers the high end to shut out surrogates, F4
  // lowers it to stop at U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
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
    // Stray continuation bytes, C0, C1 and F5 to FF can't start a sequence; bad stays 1, so the
    // scan moves on by one byte.
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<uint8_t>(s[i + k]);
    const uint8_t l = (k == 1) ? lo : 0x80;
    const uint8_t h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) return 0;
    // Grows with each byte accepted so far. A cut-off E2 82 ends with bad = 2 and counts as one
    // error, while E0 80 fails on its second byte with bad = 1, leaving 80 to be an error of its
    // own.
    bad = k + 1;
  }
  return len;
}

bool is_continuation(char c) {
  return (static_cast<uint8_t>(c) & 0xC0) == 0x80;
}

// Length of a white-space character at the start of s, 0 when there is none.
std::size_t space_prefix(std::string_view s) {
  if (s.empty()) return 0;
  const char c = s[0];
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return 1;
  static constexpr std::string_view kWide[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8",
                                               "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  // substr stops at the end of s, so text shorter than an entry just compares unequal.
  for (auto w : kWide)
    if (s.substr(0, w.size()) == w) return w.size();
  // U+2000..U+200A
  if (s.size() >= 3 && s[0] == '\xE2' && s[1] == '\x80' && static_cast<uint8_t>(s[2]) >= 0x80 &&
      static_cast<uint8_t>(s[2]) <= 0x8A)
    return 3;
  return 0;
}

// Length of a white-space character at the end of s, 0 when there is none.
std::size_t space_suffix(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    const std::string_view tail = s.substr(s.size() - len);
    // The match must cover the whole tail. For "x a" the two-byte tail " a" begins with a space of
    // length 1, not 2, so nothing is trimmed from the end.
    if (space_prefix(tail) == len) return len;
  }
  return 0;
}

}  // namespace

bool utf8_valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t len = sequence_at(bytes, i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a starting size: one bad byte turns into the three bytes of U+FFFD, so the result can be
  // longer than the input.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<uint8_t>(bytes[i]) < 0x80) {
      // A run of ASCII at once.
      std::size_t j = i + 1;
      while (j < bytes.size() && static_cast<uint8_t>(bytes[j]) < 0x80) ++j;
      out.append(bytes.substr(i, j - i));
      i = j;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = sequence_at(bytes, i, bad);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      // bad is at least 1, so the loop moves forward on any input.
      i += bad;
    }
  }
  return out;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if (!is_continuation(c)) ++n;
  return n;
}

// U8_NEXT advances offset past the character and writes the code point to c, which the macro
// requires but nobody needs here. An i at or past the end answers text.size(), so loops stepping
// with this function stop there.
std::size_t utf8_next(std::string_view text, std::size_t i) {
  if (i >= text.size()) return text.size();
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return i + 1;
  int32_t offset = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), c);
  (void)c;
  return static_cast<std::size_t>(offset);
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t next = utf8_next(text, i);
    // Four-byte sequences are exactly the characters above U+FFFF, which need a surrogate pair.
    units += next - i == 4 ? 2 : 1;
    i = next;
  }
  return units;
}

std::string utf8_first(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    // Cuts at the lead byte of character n + 1, so the n characters before it stay whole. With n =
    // 1, "é1" is cut at byte 2, after both bytes of "é"; n = 0 cuts at byte 0.
    if (count == n) return std::string(text.substr(0, i));
    ++count;
  }
  return std::string(text);
}

std::string utf8_last(std::string_view text, std::size_t n) {
  // The count below is raised before it is compared, so it would never equal 0 and the whole text
  // would come back.
  if (n == 0) return {};
  std::size_t count = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    if (is_continuation(text[i])) continue;
    if (++count == n) return std::string(text.substr(i));
  }
  return std::string(text);
}

// The result is a view into the caller's bytes and lives no longer than they do. Text made only of
// white space is used up by the first loop and comes back empty.
std::string_view trim_unicode_space(std::string_view text) {
  while (std::size_t n = space_prefix(text)) text.remove_prefix(n);
  while (std::size_t n = space_suffix(text)) text.remove_suffix(n);
  return text;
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
  if (!utf8_valid(s)) return std::string(s);
  // UTF-8 -> UTF-16 -> lower (root locale) -> UTF-8.
  UErrorCode st = U_ZERO_ERROR;
  int32_t n16 = 0;
  // A sizing call: with no buffer, ICU reports the needed length in n16 and sets
  // U_BUFFER_OVERFLOW_ERROR, which is the expected outcome here. st must be reset before each
  // following call, since ICU functions return at once when it already holds a failure.
  u_strFromUTF8(nullptr, 0, &n16, s.data(), static_cast<int32_t>(s.size()), &st);
  if (st != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(st)) return std::string(s);
  std::vector<UChar> src(static_cast<size_t>(n16) + 1);
  st = U_ZERO_ERROR;
  u_strFromUTF8(src.data(), n16 + 1, &n16, s.data(), static_cast<int32_t>(s.size()), &st);
  if (U_FAILURE(st)) return std::string(s);
  // Lower-casing can lengthen text: U+0130 becomes two units, "i" and a combining dot. If this
  // room is still too small, nl holds the length needed and the call is repeated once.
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
  // Sized without room for a NUL, so ICU ends the second call with
  // U_STRING_NOT_TERMINATED_WARNING, which is not a failure.
  std::string out(static_cast<size_t>(n8), '\0');
  st = U_ZERO_ERROR;
  u_strToUTF8(out.data(), n8, &n8, low.data(), nl, &st);
  if (U_FAILURE(st) && st != U_STRING_NOT_TERMINATED_WARNING) return std::string(s);
  return out;
}

}  // namespace kestro::base
