/*
 * Reads a video's duration, size, frame rate and codecs by running ffprobe and interpreting its
 * JSON. probe_media refuses names that must not reach the tool, runs it with normal options and,
 * if that run fails, once more with recovery options; probe_from_output then builds the record.
 * Missing details fall back to other fields, zero or an empty optional, but unreadable JSON or the
 * lack of a video stream is an error. ltv_probe returns the record as JSON, while packaging uses
 * probe_media directly.
 */
#include "lumivardatv/probe.h"

#include <sys/stat.h>

#include <cmath>

#include "base/child_process.h"
#include "base/error.h"
#include "base/regular_file.h"
#include "base/utf8.h"
#include "lumivardatv/ffmpeg_runner.h"
#include "lumivardatv/numbers.h"
#include "mediatools/media_tools.h"

namespace kestro::lumivardatv {
namespace {

// ffprobe writes durations as JSON strings, so a plain number is not taken. A missing key, another
// type and unreadable text such as "N/A" all give nullopt.
std::optional<double> decimal_member(const json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return parse_decimal(it->get<std::string>());
}

std::optional<std::string> text_member(const json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Answers 0 for a value that is missing, not an integer, negative or beyond 32 bits, so an odd
// size does not fail the probe.
uint32_t dimension(const json& stream, const char* key) {
  const auto it = stream.find(key);
  if (it == stream.end() || !it->is_number_integer()) return 0;
  if (!it->is_number_unsigned() && it->get<int64_t>() < 0) return 0;
  const uint64_t v = it->get<uint64_t>();
  return v <= UINT32_MAX ? static_cast<uint32_t>(v) : 0;
}

// Answers 0 when the file cannot be examined, which looks the same as an empty file.
uint64_t file_length(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

json text_or_null(const std::optional<std::string>& s) {
  return s ? json(*s) : json(nullptr);
}

}  // namespace

json probe_json(const LtvProbe& p) {
  json out = json::object();
  // parse_decimal accepts "inf", so the duration can be non-finite, which JSON cannot carry.
  out["durationSeconds"] = std::isfinite(p.duration_seconds) ? json(p.duration_seconds) : json(nullptr);
  out["width"] = p.width;
  out["height"] = p.height;
  out["fps"] = std::isfinite(p.fps) ? json(p.fps) : json(nullptr);
  out["videoCodec"] = text_or_null(p.video_codec);
  out["audioCodec"] = text_or_null(p.audio_codec);
  out["formatName"] = text_or_null(p.format_name);
  out["sizeBytes"] = p.size_bytes;
  return out;
}

std::string input_url(const std::string& path) {
  return "file:" + path;
}

std::vector<std::string> probe_normal_args(const std::string& path) {
  return {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", input_url(path)};
}

std::vector<std::string> probe_recovery_args(const std::string& path) {
  return {"-v",           "error",         "-fflags",          "+genpts+discardcorrupt",
          "-err_detect",  "ignore_err",    "-analyzeduration", "200M",
          "-probesize",   "200M",          "-print_format",    "json",
          "-show_format", "-show_streams", input_url(path)};
}

// "30000/1001" gives 29.97 and a plain "25" gives 25. An unreadable numerator counts as 0 and an
// unreadable denominator as 1.
double frame_rate_from_text(const std::string& text) {
  const std::size_t slash = text.find('/');
  // Without a slash the position is npos, and substr then takes the whole text.
  const double num = parse_decimal(std::string_view(text).substr(0, slash)).value_or(0.0);
  double den = 1.0;
  if (slash != std::string::npos) den = parse_decimal(std::string_view(text).substr(slash + 1)).value_or(1.0);
  // Catches "0/0" and "25/0", which would otherwise give NaN or infinity.
  if (den == 0.0) return 0.0;
  return std::round(num / den * 100.0) / 100.0;
}

LtvProbe probe_from_output(const std::string& output, const std::string& path) {
  json doc;
  try {
    doc = json::parse(output);
  } catch (const std::exception& e) {
    throw CommandError(std::string("Resposta do ffprobe ilegível: ") + e.what());
  }
  // Takes the place of a missing "format", so the lookups below simply find nothing.
  const json empty = json::object();
  const json& format = (doc.is_object() && doc.contains("format")) ? doc["format"] : empty;
  const json* streams =
      (doc.is_object() && doc.contains("streams") && doc["streams"].is_array()) ? &doc["streams"] : nullptr;

  // These point into doc and stay valid only while it is alive and unchanged. The first stream of
  // each kind wins, in line with the 0:v:0 and 0:a:0 that build_rendition_args maps.
  const json* video = nullptr;
  const json* audio = nullptr;
  if (streams) {
    for (const auto& s : *streams) {
      const auto type = text_member(s, "codec_type");
      if (!type) continue;
      if (!video && *type == "video") video = &s;
      if (!audio && *type == "audio") audio = &s;
    }
  }
  if (!video) throw CommandError("O arquivo não tem faixa de vídeo.");

  LtvProbe p;
  // The container's duration comes first, then the video stream's. With neither, it stays 0, which
  // ltv_package refuses.
  if (auto d = decimal_member(format, "duration"))
    p.duration_seconds = *d;
  else if (auto vd = decimal_member(*video, "duration"))
    p.duration_seconds = *vd;
  p.width = dimension(*video, "width");
  p.height = dimension(*video, "height");

  // The average rate is preferred, but ffprobe writes "0/0" when it does not know it, and then
  // r_frame_rate is used. With neither, "0/1" leads to a rate of 0.
  std::string rate = "0/1";
  if (auto avg = text_member(*video, "avg_frame_rate"); avg && *avg != "0/0")
    rate = *avg;
  else if (auto r = text_member(*video, "r_frame_rate"))
    rate = *r;
  p.fps = frame_rate_from_text(rate);

  p.video_codec = text_member(*video, "codec_name");
  if (audio) p.audio_codec = text_member(*audio, "codec_name");
  p.format_name = text_member(format, "format_name");
  std::optional<uint64_t> size;
  // A size that is missing or not a plain number falls back to the length on disk.
  if (auto s = text_member(format, "size")) size = parse_u64(*s);
  p.size_bytes = size ? *size : file_length(path);
  return p;
}

std::string run_ffprobe(const std::string& program, const std::vector<std::string>& args) {
  const base::ChildResult r = base::run_child(program, args);
  // The checks follow the life of the process: started, waited for, then ended with code 0. The
  // exit code counts only once exited holds, so an end without one is a failure too.
  if (!r.started) throw CommandError("Falha ao executar " + program + ": " + os_error_text(r.spawn_error));
  if (!r.waited) throw CommandError("Falha ao executar " + program + ": " + os_error_text(r.wait_error));
  if (!(r.exited && r.exit_code == 0))
    throw CommandError(program + " falhou: " + summarize_stderr_tail(r.err, r.err_truncated));
  return base::utf8_lossy(r.out);
}

LtvProbe probe_media(const std::string& path, const std::string& ffprobe) {
  // ffprobe (and ffmpeg after it) would wait for ever on a FIFO and read a device without end,
  // and would see only the text before a NUL: such a name never reaches them. A name that does
  // not open at all is left to ffprobe, whose failure the messages report.
  try {
    base::InputFile check(path);
  } catch (const base::FileError& e) {
    if (e.stage == base::FileError::Stage::Type || path.find('\0') != std::string::npos)
      throw CommandError("Falha ao ler " + base::printable_path(path) + ": " + e.what());
  }
  std::string output;
  try {
    output = run_ffprobe(ffprobe, probe_normal_args(path));
  } catch (const CommandError& first) {
    // The recovery run happens only when the first run itself failed. If both fail, the message
    // carries both reasons, since the first often explains the second.
    try {
      output = run_ffprobe(ffprobe, probe_recovery_args(path));
    } catch (const CommandError& second) {
      throw CommandError(std::string("Não foi possível analisar o MP4. tentativa normal: ") + first.what() +
                         " || recuperação: " + second.what());
    }
  }
  // Stands outside the try blocks, so unreadable JSON or a missing video stream is reported at
  // once, without a recovery run.
  return probe_from_output(output, path);
}

json ltv_probe(const std::string& path) {
  const auto ffprobe = mediatools::find_tool("ffprobe");
  if (!ffprobe) throw CommandError("ffprobe não encontrado nesta máquina.");
  return probe_json(probe_media(path, *ffprobe));
}

}  // namespace kestro::lumivardatv
