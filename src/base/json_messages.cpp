/*
 * Words a JSON value for a refusal and throws it; both throwers take the value's wording from
 * json_unexpected.
 */
#include "base/json_messages.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace kestro::base {

std::string json_unexpected(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_float: {
      const double d = v.get<double>();
      char buf[64];
      // Whole values below 1e16 keep one decimal, so 5.0 reads `5.0` and cannot be taken for an
      // integer. The rest get 17 significant digits, enough to tell any two doubles apart: 0.1
      // reads `0.10000000000000001`.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16)
        std::snprintf(buf, sizeof buf, "%.1f", d);
      else
        std::snprintf(buf, sizeof buf, "%.17g", d);
      return std::string("floating point `") + buf + "`";
    }
    case json::value_t::string:
      // Dumping it as JSON adds the quotes and escapes, so a line feed inside the string cannot
      // break the message.
      return "string " + json(v.get<std::string>()).dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

void throw_invalid_type(const json& v, std::string_view expected) {
  throw std::runtime_error("invalid type: " + json_unexpected(v) + ", expected " + std::string(expected));
}

void throw_invalid_value(const json& v, std::string_view expected) {
  throw std::runtime_error("invalid value: " + json_unexpected(v) + ", expected " + std::string(expected));
}

}  // namespace kestro::base
