#pragma once
// Looking at a video with ffprobe: a normal run, then one run with recovery options.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace kestro::lumivardatv {

struct LtvProbe {
  double duration_seconds = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 0;
  std::optional<std::string> video_codec;
  std::optional<std::string> audio_codec;
  std::optional<std::string> format_name;
  uint64_t size_bytes = 0;
};

json probe_json(const LtvProbe& p);

// A path handed to ffmpeg or ffprobe as input: always through the file protocol, so a
// name that begins with "-" or looks like another protocol is only ever a file.
std::string input_url(const std::string& path);

// The argument lists of the two ffprobe attempts.
std::vector<std::string> probe_normal_args(const std::string& path);
std::vector<std::string> probe_recovery_args(const std::string& path);

// A frame-rate text "num/den" → frames per second rounded to two decimals.
double frame_rate_from_text(const std::string& text);

// Builds the record from ffprobe's JSON output. Throws CommandError.
LtvProbe probe_from_output(const std::string& output, const std::string& path);

// Runs ffprobe and answers its standard output (UTF-8, invalid bytes replaced). Throws
// CommandError "Falha ao executar …" / "… falhou: …".
std::string run_ffprobe(const std::string& program, const std::vector<std::string>& args);

// Both attempts, then the record. Throws CommandError with the command's messages.
LtvProbe probe_media(const std::string& path, const std::string& ffprobe);

// The command: locate ffprobe, probe the file.
json ltv_probe(const std::string& path);

}  // namespace kestro::lumivardatv
