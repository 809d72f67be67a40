#include "optimize/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace kestro::optimize {
namespace {

// What was found, worded as the bridge's other refusals word it.
std::string found(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_float: {
      const double d = v.get<double>();
      char buf[64];
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16)
        std::snprintf(buf, sizeof buf, "%.1f", d);
      else
        std::snprintf(buf, sizeof buf, "%.17g", d);
      return std::string("floating point `") + buf + "`";
    }
    case json::value_t::string: return "string " + json(v.get<std::string>()).dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

[[noreturn]] void wrong_type(const json& v, const std::string& expected) {
  throw std::runtime_error("invalid type: " + found(v) + ", expected " + expected);
}

std::string as_mode(const json& v) {
  if (!v.is_string()) wrong_type(v, "a string");
  return v.get<std::string>();
}

double as_target(const json& v) {
  if (!v.is_number()) wrong_type(v, "f64");
  return v.get<double>();
}

uint8_t as_quality(const json& v) {
  if (v.is_number_integer() && v.get<int64_t>() >= 0) {  // built in code, a literal may be signed
    if (v.get<int64_t>() > 255) throw std::runtime_error("invalid value: " + found(v) + ", expected u8");
    return static_cast<uint8_t>(v.get<int64_t>());
  }
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > 255) throw std::runtime_error("invalid value: " + found(v) + ", expected u8");
    return static_cast<uint8_t>(v.get<uint64_t>());
  }
  if (v.is_number_integer()) throw std::runtime_error("invalid value: " + found(v) + ", expected u8");
  wrong_type(v, "u8");
}

bool as_bool(const json& v) {
  if (!v.is_boolean()) wrong_type(v, "a boolean");
  return v.get<bool>();
}

void read_field(OptimizeOptions& o, int index, const json& v) {
  if (v.is_null()) return;
  switch (index) {
    case 0: o.mode = as_mode(v); break;
    case 1: o.ssim_target = as_target(v); break;
    case 2: o.min_quality = as_quality(v); break;
    case 3: o.max_quality = as_quality(v); break;
    case 4: o.quality = as_quality(v); break;
    case 5: o.keep_metadata = as_bool(v); break;
  }
}

constexpr const char* kKeys[6] = {"mode", "ssimTarget", "minQuality", "maxQuality", "quality", "keepMetadata"};

int clamp_quality(std::optional<uint8_t> q, int absent) { return std::clamp<int>(q.value_or(absent), 1, 100); }

}  // namespace

double OptimizeOptions::target() const { return std::clamp(ssim_target.value_or(0.99), 0.5, 1.0); }
int OptimizeOptions::lo() const { return clamp_quality(min_quality, 50); }
int OptimizeOptions::hi() const { return clamp_quality(max_quality, 92); }
int OptimizeOptions::fixed_quality() const { return clamp_quality(quality, 82); }

OptimizeOptions decode_options(const json& value) {
  OptimizeOptions o;
  bool has_mode = false;
  if (value.is_object()) {
    for (int i = 0; i < 6; ++i) {
      auto it = value.find(kKeys[i]);
      if (it == value.end()) continue;
      read_field(o, i, *it);
      if (i == 0 && !it->is_null()) has_mode = true;
    }
  } else if (value.is_array()) {
    if (value.size() != 6) {
      throw std::runtime_error("invalid length " + std::to_string(value.size()) +
                                  ", expected struct OptimizeOptions with 6 elements");
    }
    for (int i = 0; i < 6; ++i) read_field(o, i, value[static_cast<size_t>(i)]);
    has_mode = !value[0].is_null();
  } else {
    wrong_type(value, "struct OptimizeOptions");
  }
  if (!has_mode) throw std::runtime_error("missing field `mode`");
  return o;
}

}  // namespace kestro::optimize
