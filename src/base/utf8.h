#pragma once
// UTF-8 text helpers shared by the modules: validity, lossy decoding, counting and cutting by
// characters (Unicode scalar values), trimming of Unicode white space and full Unicode
// lower-casing.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestro::base {

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF). NUL is text.
bool utf8_valid(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each maximal ill-formed subpart by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Number of characters of valid UTF-8 text.
std::size_t utf8_length(std::string_view text);
// Index just past the character that starts at byte i (never past the end; a stray byte is one
// character).
std::size_t utf8_next(std::string_view text, std::size_t i);
// Number of UTF-16 code units of valid UTF-8 text (characters above U+FFFF take two).
std::size_t utf16_length(std::string_view text);
// The first / last n characters of valid UTF-8 text (all of it when shorter).
std::string utf8_first(std::string_view text, std::size_t n);
std::string utf8_last(std::string_view text, std::size_t n);

// text without ASCII and Unicode white space (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at both ends.
std::string_view trim_unicode_space(std::string_view text);

// Full Unicode lower-case mapping (language-neutral, final sigma in context). Text that is not
// valid UTF-8 is answered unchanged.
std::string lower_unicode(std::string_view text);

}  // namespace kestro::base
