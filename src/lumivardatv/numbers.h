#pragma once
// Reading numbers out of tool output, as the tools write them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestro::lumivardatv {

// A decimal floating-point text ("12.5", "-3", "1e3", "+7", "inf"); nothing else around it.
std::optional<double> parse_decimal(std::string_view s);
// An unsigned 64-bit decimal integer, one leading "+" allowed, nothing else.
std::optional<uint64_t> parse_u64(std::string_view s);

}  // namespace kestro::lumivardatv
