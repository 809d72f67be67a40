/*
 * Runs one ffmpeg process and turns its machine-readable report on standard output into progress
 * values for a callback, with a text built from its error output if it fails. Each output line is
 * split at "=" and folded into one state object that lives for the whole run; the line that ends a
 * block hands that state to the callback. Separate helpers turn a progress record into JSON and
 * send it over a page channel; the runner does not call them, so linking the two is left to the
 * callback.
 */
#include "lumivardatv/ffmpeg_runner.h"

#include <algorithm>
#include <cmath>

#include "base/child_process.h"
#include "base/error.h"
#include "base/utf8.h"
#include "lumivardatv/numbers.h"

namespace kestro::lumivardatv {
namespace {

constexpr std::size_t kSummaryLines = 12;
constexpr std::size_t kSummaryChars = 4000;

// JSON has no NaN or infinity, so such values become null, just like an absent one.
json number_or_null(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return json(nullptr);
  return json(*v);
}

json number_or_null(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

double clamp_percent(double v) {
  return std::clamp(v, 0.0, 100.0);
}

// Removes the suffix as often as it repeats, so "1.5xx" gives "1.5" for "x". The empty-suffix test
// is what stops the loop from running forever.
std::string_view strip_trailing(std::string_view s, std::string_view suffix) {
  while (!suffix.empty() && s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix)
    s.remove_suffix(suffix.size());
  return s;
}

// Zero, negative and NaN readings all count as absent, since NaN > 0 is false.
std::optional<double> positive(std::optional<double> v) {
  if (v && *v > 0) return v;
  return std::nullopt;
}

}  // namespace

json package_progress_json(const LtvPackageProgress& p) {
  json out = json::object();
  out["stage"] = p.stage;
  out["percent"] = number_or_null(p.percent);
  out["stagePercent"] = number_or_null(p.stage_percent);
  out["stepIndex"] = p.step_index;
  out["stepTotal"] = p.step_total;
  out["fps"] = number_or_null(p.fps);
  out["speed"] = number_or_null(p.speed);
  out["bitrateKbps"] = number_or_null(p.bitrate_kbps);
  out["bytesWritten"] = p.bytes_written ? json(*p.bytes_written) : json(nullptr);
  return out;
}

bool serialize_package_progress(const ipc::ProgressChannel& channel, const LtvPackageProgress& p) {
  return channel.send(package_progress_json(p));
}

void emit_step_progress(const ipc::ProgressChannel& channel, const std::string& stage, double percent,
                        uint64_t step_index, double stage_percent, uint64_t step_total) {
  LtvPackageProgress p;
  p.stage = stage;
  p.percent = clamp_percent(percent);
  p.stage_percent = clamp_percent(stage_percent);
  p.step_index = step_index;
  p.step_total = step_total;
  (void)serialize_package_progress(channel, p);
}

bool parse_ffmpeg_progress(FfmpegProgress& p, std::string_view key, std::string_view value, double duration_seconds) {
  if (key == "fps") {
    p.fps = positive(parse_decimal(value));
  } else if (key == "speed") {
    p.speed = positive(parse_decimal(base::trim_unicode_space(strip_trailing(value, "x"))));
  } else if (key == "bitrate") {
    p.bitrate_kbps = positive(parse_decimal(base::trim_unicode_space(strip_trailing(value, "kbits/s"))));
  } else if (key == "total_size") {
    p.bytes_written = parse_u64(value);
  } else if (key == "out_time_us") {
    // The value is in microseconds: with a duration of 20 s, 5000000 is 5 s and gives 25 percent.
    // Without a positive duration, or if the value does not parse, the previous percentage stays.
    if (duration_seconds > 0) {
      if (auto us = parse_decimal(value)) p.stage_percent = clamp_percent(*us / 1'000'000.0 / duration_seconds * 100.0);
    }
  } else if (key == "progress") {
    return true;
  }
  return false;
}

std::string summarize_ffmpeg_stderr(std::string_view bytes) {
  const std::string text = base::utf8_lossy(bytes);
  // The pieces are views into text, which therefore has to outlive them.
  std::vector<std::string_view> pieces;
  std::string_view rest(text);
  while (true) {
    const std::size_t nl = rest.find('\n');
    const std::string_view piece = base::trim_unicode_space(rest.substr(0, nl));
    if (!piece.empty()) pieces.push_back(piece);
    // Tested after the piece is stored, so a last line without a newline still counts.
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (pieces.empty()) return "erro desconhecido";
  // With 15 pieces, first is 3 and pieces 3 to 14 are joined.
  const std::size_t first = pieces.size() > kSummaryLines ? pieces.size() - kSummaryLines : 0;
  std::string joined;
  for (std::size_t i = first; i < pieces.size(); ++i) {
    if (i > first) joined += " | ";
    joined.append(pieces[i]);
  }
  // The limit counts the separators too, and the cut drops the beginning because the end is kept.
  if (base::utf8_length(joined) > kSummaryChars) return base::utf8_last(joined, kSummaryChars);
  return joined;
}

std::vector<std::string> runner_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> full = args;
  // "pipe:1" is ffmpeg's standard output, where the runner reads the report; "-nostats" keeps the
  // periodic statistics line out of the error output that failure messages are built from.
  full.insert(full.end(), {"-progress", "pipe:1", "-nostats"});
  return full;
}

std::optional<std::string> run_ffmpeg_with_progress(const std::string& ffmpeg, const std::vector<std::string>& args,
                                                    double duration_seconds, const ProgressCallback& on_block) {
  FfmpegProgress state;
  base::ChildOptions options;
  options.on_stdout_line = [&](std::string_view line) {
    // A line that is not UTF-8 ends the reading of the report; the output is still drained.
    if (!base::utf8_valid(line)) return false;
    // Only the first "=" splits the line, so a value may contain more of them.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return true;
    const std::string_view key = base::trim_unicode_space(line.substr(0, eq));
    const std::string_view value = base::trim_unicode_space(line.substr(eq + 1));
    if (parse_ffmpeg_progress(state, key, value, duration_seconds)) {
      if (on_block) on_block(state);
      // A block that omits fps or speed thus reports them as absent, whereas bitrate, bytes
      // written and percentage carry over from earlier blocks.
      state.fps.reset();
      state.speed.reset();
    }
    return true;
  };
  const base::ChildResult r = base::run_child(ffmpeg, runner_arguments(args), options);
  if (!r.started) return "Falha ao iniciar o ffmpeg: " + os_error_text(r.spawn_error);
  if (!r.waited) return "Falha ao aguardar o ffmpeg: " + os_error_text(r.wait_error);
  // A process that ended without a normal exit is a failure too, whatever exit_code holds.
  if (r.exited && r.exit_code == 0) return std::nullopt;
  return "ffmpeg falhou: " + summarize_stderr_tail(r.err, r.err_truncated);
}

std::string summarize_stderr_tail(std::string_view tail, bool truncated) {
  if (truncated) {
    const std::size_t nl = tail.find('\n');
    // A cut tail with no newline is kept whole, so a single long line still yields a message.
    if (nl != std::string_view::npos) tail.remove_prefix(nl + 1);
  }
  return summarize_ffmpeg_stderr(tail);
}

}  // namespace kestro::lumivardatv
