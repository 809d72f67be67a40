#pragma once
// Text helpers of the file commands: UTF-8 validity, full Unicode lower-casing and trimming of
// Unicode white space.
#include <string>
#include <string_view>

namespace kestro::files {

// True when s is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Full Unicode lower-case mapping (language-neutral, final sigma in context). s must be valid UTF-8.
std::string lower_unicode(std::string_view s);

// s without Unicode white space at both ends. s must be valid UTF-8.
std::string_view trim_unicode(std::string_view s);

}  // namespace kestro::files
