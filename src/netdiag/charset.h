#pragma once
// Decoding of answer bodies into UTF-8 text, as a browser reads a document: the encoding
// comes from a byte-order mark, else from the charset of the Content-Type (labels of the
// WHATWG Encoding Standard), else UTF-8; malformed sequences become U+FFFD.
#include <optional>
#include <string>
#include <string_view>

namespace kestro::netdiag {

// Canonical name of the encoding a label names ("latin1" -> "windows-1252"); nullopt for a
// label no encoding has. Leading and trailing ASCII white space and letter case are ignored.
std::optional<std::string> encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value, unquoted; nullopt when there is none.
std::optional<std::string> charset_of(std::string_view content_type);

// Decodes bytes in the named encoding (a canonical name) into UTF-8.
std::string decode_as(std::string_view bytes, std::string_view encoding);

// The body as text: BOM first, then the Content-Type's charset, then UTF-8.
std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace kestro::netdiag
