#pragma once
// How argument and record decoders word a JSON value they cannot take: "invalid type: integer
// `5`, expected a string", "invalid value: integer `300`, expected u8". Every decoder uses these
// words, so a refusal reads the same whichever command it comes from.
#include <string>
#include <string_view>

#include "base/json.h"

namespace kestro::base {

// What was found: "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string json_unexpected(const json& v);

// Throws std::runtime_error("invalid type: <found>, expected <expected>").
[[noreturn]] void throw_invalid_type(const json& v, std::string_view expected);
// Throws std::runtime_error("invalid value: <found>, expected <expected>").
[[noreturn]] void throw_invalid_value(const json& v, std::string_view expected);

}  // namespace kestro::base
