/*
 * Turns the JSON `options` argument into an OptimizeOptions and supplies the effective values the
 * optimiser works with. Decoding checks types and the 8-bit range but stores the numbers as given.
 * Defaults and clamping are applied later, when an accessor is called, so an absent field stays
 * distinguishable from one that was set.
 */
#include "optimize/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "base/json_messages.h"

namespace kestro::optimize {
namespace {

std::string as_mode(const json& v) {
  if (!v.is_string()) base::throw_invalid_type(v, "a string");
  return v.get<std::string>();
}

// Integers are accepted as well, so a target of 1 is read as 1.0.
double as_target(const json& v) {
  if (!v.is_number()) base::throw_invalid_type(v, "f64");
  return v.get<double>();
}

uint8_t as_quality(const json& v) {
  if (v.is_number_integer() && v.get<int64_t>() >= 0) {  // built in code, a literal may be signed
    if (v.get<int64_t>() > 255) base::throw_invalid_value(v, "u8");
    return static_cast<uint8_t>(v.get<int64_t>());
  }
  // Reached by unsigned numbers too large for int64_t, which turn negative in the conversion
  // above. Negative integers go on to the next check and are reported as invalid values, other
  // kinds of JSON as an invalid type.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > 255) base::throw_invalid_value(v, "u8");
    return static_cast<uint8_t>(v.get<uint64_t>());
  }
  if (v.is_number_integer()) base::throw_invalid_value(v, "u8");
  base::throw_invalid_type(v, "u8");
}

bool as_bool(const json& v) {
  if (!v.is_boolean()) base::throw_invalid_type(v, "a boolean");
  return v.get<bool>();
}

void read_field(OptimizeOptions& o, int index, const json& v) {
  // Null leaves the field unset, exactly as if the key were absent.
  if (v.is_null()) return;
  switch (index) {
    case 0:
      o.mode = as_mode(v);
      break;
    case 1:
      o.ssim_target = as_target(v);
      break;
    case 2:
      o.min_quality = as_quality(v);
      break;
    case 3:
      o.max_quality = as_quality(v);
      break;
    case 4:
      o.quality = as_quality(v);
      break;
    case 5:
      o.keep_metadata = as_bool(v);
      break;
  }
}

// The position of a key is its index in read_field and its place in the array form, so the three
// must change together.
constexpr const char* kKeys[6] = {"mode", "ssimTarget", "minQuality", "maxQuality", "quality", "keepMetadata"};

// A quality of 0 becomes 1 and 200 becomes 100. The two search limits are clamped separately, so
// lo may exceed hi; optimize_blocking then tries hi alone.
int clamp_quality(std::optional<uint8_t> q, int absent) {
  return std::clamp<int>(q.value_or(absent), 1, 100);
}

}  // namespace

double OptimizeOptions::target() const {
  return std::clamp(ssim_target.value_or(0.99), 0.5, 1.0);
}
int OptimizeOptions::lo() const {
  return clamp_quality(min_quality, 50);
}
int OptimizeOptions::hi() const {
  return clamp_quality(max_quality, 92);
}
int OptimizeOptions::fixed_quality() const {
  return clamp_quality(quality, 82);
}

OptimizeOptions decode_options(const json& value) {
  OptimizeOptions o;
  bool has_mode = false;
  if (value.is_object()) {
    for (int i = 0; i < 6; ++i) {
      // Keys outside kKeys are ignored, whereas the array form must have the exact length.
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
    base::throw_invalid_type(value, "struct OptimizeOptions");
  }
  // Only the presence of a mode is required here. Any string other than "fixed" selects the search
  // for a target.
  if (!has_mode) throw std::runtime_error("missing field `mode`");
  return o;
}

}  // namespace kestro::optimize
