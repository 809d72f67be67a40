#pragma once
// UTF-8 helpers for text that comes from outside programs.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestro::mediatools {

// Decodes bytes as UTF-8, replacing each invalid sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// True when bytes are valid UTF-8.
bool utf8_valid(std::string_view bytes);
// Number of Unicode scalar values of valid UTF-8 text.
std::size_t utf8_length(std::string_view text);
// The first / last n Unicode scalar values of valid UTF-8 text (all of it when shorter).
std::string utf8_first(std::string_view text, std::size_t n);
std::string utf8_last(std::string_view text, std::size_t n);
// Trims ASCII and Unicode white space at both ends.
std::string_view trim_space(std::string_view text);

}  // namespace kestro::mediatools
