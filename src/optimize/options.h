#pragma once
// The `options` argument of optimize_image.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace kestro::optimize {

struct OptimizeOptions {
  std::string mode;
  std::optional<double> ssim_target;
  std::optional<uint8_t> min_quality;
  std::optional<uint8_t> max_quality;
  std::optional<uint8_t> quality;
  std::optional<bool> keep_metadata;

  bool fixed() const { return mode == "fixed"; }
  double target() const;      // clamped to 0.5 … 1.0, 0.99 when absent
  int lo() const;             // clamped to 1 … 100, 50 when absent
  int hi() const;             // clamped to 1 … 100, 92 when absent
  int fixed_quality() const;  // clamped to 1 … 100, 82 when absent
  bool keeps_metadata() const { return keep_metadata.value_or(true); }
};

// Reads the options from a JSON object by key, or from an array of exactly six values in the
// order mode, ssimTarget, minQuality, maxQuality, quality, keepMetadata (null: absent).
// Throws std::runtime_error with the reason.
OptimizeOptions decode_options(const json& value);

}  // namespace kestro::optimize
