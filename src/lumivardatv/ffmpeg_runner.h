#pragma once
// One ffmpeg run with its progress report on standard output ("-progress pipe:1"), the
// parsing of that report, and the summary of the error output of a failed run.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/bridge.h"
#include "base/json.h"

namespace kestro::lumivardatv {

struct FfmpegProgress {
  std::optional<double> fps;
  std::optional<double> speed;
  std::optional<double> bitrate_kbps;
  std::optional<uint64_t> bytes_written;
  double stage_percent = 0;
};

// One progress record of the packaging command.
struct LtvPackageProgress {
  std::string stage;
  double percent = 0;
  double stage_percent = 0;
  uint64_t step_index = 0;
  uint64_t step_total = 0;
  std::optional<double> fps;
  std::optional<double> speed;
  std::optional<double> bitrate_kbps;
  std::optional<uint64_t> bytes_written;
};

json package_progress_json(const LtvPackageProgress& p);
// Sends the record; false when the channel refused it (callers go on regardless).
bool serialize_package_progress(const ipc::ProgressChannel& channel, const LtvPackageProgress& p);
// A step record: percent and stage percent clamped to 0..100, the ffmpeg fields null.
void emit_step_progress(const ipc::ProgressChannel& channel, const std::string& stage, double percent,
                        uint64_t step_index, double stage_percent, uint64_t step_total);

// Applies one "key=value" line of the report. True when the key ends a block ("progress").
bool parse_ffmpeg_progress(FfmpegProgress& p, std::string_view key, std::string_view value, double duration_seconds);

// The last 12 non-empty lines of an error output joined by " | ", at most 4000 characters;
// "erro desconhecido" when there is none.
std::string summarize_ffmpeg_stderr(std::string_view bytes);

// The summary of a kept error-output tail; a tail that was cut loses its partial first line.
std::string summarize_stderr_tail(std::string_view tail, bool truncated);

using ProgressCallback = std::function<void(const FfmpegProgress&)>;

// The arguments actually given to ffmpeg: args followed by "-progress", "pipe:1", "-nostats".
std::vector<std::string> runner_arguments(const std::vector<std::string>& args);

// Runs ffmpeg to its end. nullopt on success (exit code 0), else the failure message.
std::optional<std::string> run_ffmpeg_with_progress(const std::string& ffmpeg, const std::vector<std::string>& args,
                                                    double duration_seconds, const ProgressCallback& on_block);

}  // namespace kestro::lumivardatv
