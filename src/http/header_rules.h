#pragma once
// What a request's method and header fields may hold on the way out (RFC 9110), and the header
// names the HTTP client sets itself. Every place that sends a request with a page's method or
// headers checks them here, so one grammar holds for all of them.
#include <string>
#include <string_view>

#include "base/text_utils.h"

namespace kestro::http {

// A token: one or more visible ASCII characters other than the delimiters.
inline bool is_http_token(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f || std::string_view("\"(),/:;<=>?@[\\]{}").find(ch) != std::string_view::npos)
      return false;
  }
  return true;
}

// A field value that stays one header line: no line break, NUL or other control character
// except horizontal tab. Bytes 0x80-0xFF pass.
inline bool is_http_field_value(std::string_view v) {
  for (char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// Names the client writes itself from the request's address and body: a page's field of one of
// these names is dropped. Only meaningful for a name that is a token ("Host " is no token and is
// refused before it gets here).
inline bool is_client_owned_header(std::string_view name) {
  const std::string n = base::to_lower_ascii(std::string(name));
  return n == "host" || n == "content-length" || n == "transfer-encoding" || n == "connection" || n == "cookie" ||
         n == "expect";
}

}  // namespace kestro::http
