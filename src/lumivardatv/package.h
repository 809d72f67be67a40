#pragma once
// Packaging one video into HLS renditions with a poster.
#include <any>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ipc/bridge.h"
#include "base/json.h"

namespace kestro::lumivardatv {

struct RenditionSpec {
  std::string label;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t video_bitrate_kbps = 0;
  uint32_t maxrate_kbps = 0;
  uint32_t bufsize_kbps = 0;
  uint32_t audio_bitrate_kbps = 0;
};

struct PackageRecipe {
  std::string codec;
  uint32_t segment_seconds = 0;
  std::vector<RenditionSpec> renditions;
};

// Decodes the `recipe` argument (an object, or an array of the values in field order).
// Throws std::runtime_error with the reason.
PackageRecipe decode_recipe(const json& value);

struct ConversionAttempt {
  const char* mode;
  bool recovery;
  bool audio;
};
inline constexpr ConversionAttempt kConversionAttempts[] = {
    {"compatível", false, true},
    {"recuperação de MP4", true, true},
    {"recuperação sem áudio", true, false},
};

// The ffmpeg arguments of one conversion attempt (the runner adds its progress options).
std::vector<std::string> build_rendition_args(const std::string& source, const std::filesystem::path& work,
                                              const RenditionSpec& r, const PackageRecipe& recipe, bool recovery,
                                              bool with_audio);
// The ffmpeg arguments of the poster run.
std::vector<std::string> build_poster_args(const std::string& source, const std::filesystem::path& thumbs);

// A label names exactly one folder: not empty, not "." or "..", no separators or colons.
bool is_plain_label(const std::string& label);

json ltv_package(const std::string& source, const std::string& video_id, const PackageRecipe& recipe,
                 const ipc::ProgressChannel& progress);

}  // namespace kestro::lumivardatv
