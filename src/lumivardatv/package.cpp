/*
 * Turns one source video into a folder of HLS renditions plus a poster image by running ffmpeg.
 * decode_recipe turns the JSON recipe into a typed one; ltv_package then checks tools and labels,
 * probes the source, prepares the work folder and converts the renditions in recipe order, going
 * through kConversionAttempts until one succeeds. The argument builders only compose lists and
 * start nothing. A rendition that fails every attempt ends the command with an error, while a
 * failed poster run only shows as hasPoster false in the result.
 */
#include "lumivardatv/package.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "base/error.h"
#include "base/json_messages.h"
#include "base/utf8.h"
#include "lumivardatv/ffmpeg_runner.h"
#include "lumivardatv/probe.h"
#include "lumivardatv/work_folder.h"
#include "mediatools/media_tools.h"

namespace kestro::lumivardatv {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kAttempts = std::size(kConversionAttempts);

// Takes integers from 0 to 4294967295. A float such as 5.0 is reported as a wrong type, while -1
// or 4294967296 is reported as a wrong value.
uint32_t as_u32(const json& v) {
  if (v.is_number_integer()) {
    const bool negative = !v.is_number_unsigned() && v.get<int64_t>() < 0;
    if (!negative && v.get<uint64_t>() <= UINT32_MAX) return static_cast<uint32_t>(v.get<uint64_t>());
    base::throw_invalid_value(v, "u32");
  }
  base::throw_invalid_type(v, "u32");
}

std::string as_string(const json& v) {
  if (!v.is_string()) base::throw_invalid_type(v, "a string");
  return v.get<std::string>();
}

// Reads a record given as an object (by key) or as an array (by position).
class Fields {
 public:
  Fields(const json& v, const char* name, std::vector<const char*> keys) : v_(v), name_(name), keys_(std::move(keys)) {
    if (v.is_array()) {
      // The array form must have exactly one value per key, which lets operator[] index it without
      // a bounds check.
      if (v.size() != keys_.size())
        throw std::runtime_error("invalid length " + std::to_string(v.size()) + ", expected struct " + name_ +
                                 " with " + std::to_string(keys_.size()) + " elements");
    } else if (!v.is_object()) {
      base::throw_invalid_type(v, std::string("struct ") + name_);
    }
  }
  // In the object form a missing key is noticed only when its field is read, and keys that are not
  // listed are ignored.
  const json& operator[](std::size_t i) const {
    if (v_.is_array()) return v_[i];
    const auto it = v_.find(keys_[i]);
    if (it == v_.end()) throw std::runtime_error(std::string("missing field `") + keys_[i] + "`");
    return *it;
  }

 private:
  // Held by reference: the JSON value must outlive this object and the references operator[] hands
  // out.
  const json& v_;
  std::string name_;
  std::vector<const char*> keys_;
};

RenditionSpec decode_rendition(const json& v) {
  // The order of the keys is also the order of the array form, and the indexes below follow it, so
  // a new key has to be added in step with both.
  const Fields f(v, "RenditionSpec",
                 {"label", "width", "height", "videoBitrateKbps", "maxrateKbps", "bufsizeKbps", "audioBitrateKbps"});
  RenditionSpec r;
  r.label = as_string(f[0]);
  r.width = as_u32(f[1]);
  r.height = as_u32(f[2]);
  r.video_bitrate_kbps = as_u32(f[3]);
  r.maxrate_kbps = as_u32(f[4]);
  r.bufsize_kbps = as_u32(f[5]);
  r.audio_bitrate_kbps = as_u32(f[6]);
  return r;
}

std::string path_text(const fs::path& p) {
  return base::utf8_lossy(p.native());
}

// stat follows links, so a dangling link counts as absent, as does a path that cannot be examined.
bool path_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

// Checks types and ranges only. An empty rendition list or an unusable label passes here and is
// refused by ltv_package.
PackageRecipe decode_recipe(const json& value) {
  const Fields f(value, "PackageRecipe", {"codec", "segmentSeconds", "renditions"});
  PackageRecipe recipe;
  recipe.codec = as_string(f[0]);
  recipe.segment_seconds = as_u32(f[1]);
  const json& list = f[2];
  if (!list.is_array()) base::throw_invalid_type(list, "a sequence");
  for (const auto& item : list) recipe.renditions.push_back(decode_rendition(item));
  return recipe;
}

bool is_plain_label(const std::string& label) {
  if (label.empty() || label == "." || label == "..") return false;
  // The explicit length 4 keeps the NUL in the set; built from the literal alone, the string would
  // end before it.
  return label.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

// ffmpeg applies options to the next file named, so the recovery input flags must come before -i,
// and everything after the input shapes the playlist, whose path comes last.
std::vector<std::string> build_rendition_args(const std::string& source, const fs::path& work, const RenditionSpec& r,
                                              const PackageRecipe& recipe, bool recovery, bool with_audio) {
  const fs::path dir = work / r.label;
  // Any codec text other than "h265" selects H.264.
  const bool h265 = recipe.codec == "h265";
  std::vector<std::string> a = {"-y"};
  // Makes up missing timestamps, drops corrupt packets, carries on after decoding errors and reads
  // further into the file before settling what its streams are.
  if (recovery)
    a.insert(a.end(), {"-fflags", "+genpts+discardcorrupt", "-err_detect", "ignore_err", "-analyzeduration", "200M",
                       "-probesize", "200M"});
  a.insert(a.end(), {"-i", input_url(source), "-map", "0:v:0"});
  // The trailing "?" makes the audio track optional, so a silent source does not fail here.
  if (with_audio) a.insert(a.end(), {"-map", "0:a:0?"});
  // Fits the picture inside the box with its shape kept: a 1440x1440 source in a 1280x720 box
  // becomes 720x720. Both sides must be even because yuv420p halves the colour planes in each
  // direction.
  a.insert(a.end(), {"-sn", "-dn", "-vf",
                     "scale=w=" + std::to_string(r.width) + ":h=" + std::to_string(r.height) +
                         ":force_original_aspect_ratio=decrease:force_divisible_by=2,format=yuv420p"});
  // Apple players expect HEVC in MP4 segments to carry the hvc1 tag.
  if (h265)
    a.insert(a.end(), {"-c:v", "libx265", "-tag:v", "hvc1"});
  else
    a.insert(a.end(), {"-c:v", "libx264", "-profile:v", "main"});
  // Segments can only be cut at key frames, so the key frame distance limits how closely -hls_time
  // is met. At 24 frames per second, 48 frames are 2 s, and a 5-second target makes its first cut
  // at 6 s.
  a.insert(a.end(), {"-preset", "veryfast", "-sc_threshold", "0", "-g", "48", "-keyint_min", "48", "-b:v",
                     std::to_string(r.video_bitrate_kbps) + "k", "-maxrate", std::to_string(r.maxrate_kbps) + "k",
                     "-bufsize", std::to_string(r.bufsize_kbps) + "k"});
  if (with_audio) {
    a.insert(a.end(), {"-c:a", "aac", "-ar", "48000", "-b:a", std::to_string(r.audio_bitrate_kbps) + "k"});
    // Dropped packets leave gaps in the sound; this fills or trims it to follow its timestamps and
    // makes it start at zero.
    if (recovery) a.insert(a.end(), {"-af", "aresample=async=1:first_pts=0"});
  } else {
    a.push_back("-an");
  }
  a.insert(a.end(), {"-max_muxing_queue_size", "4096", "-avoid_negative_ts", "make_zero", "-hls_time",
                     std::to_string(recipe.segment_seconds), "-hls_playlist_type", "vod"});
  // H.265 goes into fragmented MP4, whose segments need the shared init file to be playable. Its
  // name is given bare because ffmpeg places it beside the playlist.
  if (h265)
    a.insert(a.end(), {"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4", "-hls_segment_filename",
                       path_text(dir / "segment_%04d.m4s")});
  else
    a.insert(a.end(), {"-hls_segment_filename", path_text(dir / "segment_%04d.ts")});
  a.push_back(path_text(dir / "playlist.m3u8"));
  return a;
}

std::vector<std::string> build_poster_args(const std::string& source, const fs::path& thumbs) {
  // thumbnail=300 picks a representative frame from each batch of 300, and -frames:v 1 stops after
  // the first pick. Height -2 keeps the shape with an even number: 1920x1080 becomes 1280x720.
  return {"-y",
          "-i",
          input_url(source),
          "-vf",
          "thumbnail=300,scale=1280:-2",
          "-frames:v",
          "1",
          "-q:v",
          "2",
          path_text(thumbs / "poster.jpg")};
}

json ltv_package(const std::string& source, const std::string& video_id, const PackageRecipe& recipe,
                 const ipc::ProgressChannel& progress) {
  const auto ffmpeg = mediatools::find_tool("ffmpeg");
  if (!ffmpeg) throw CommandError("ffmpeg não encontrado nesta máquina.");
  if (recipe.renditions.empty()) throw CommandError("A receita do servidor veio sem qualidades.");
  // Labels become folder names under the work folder, so all of them are checked before a path is
  // built from one.
  for (const auto& r : recipe.renditions)
    if (!is_plain_label(r.label))
      throw CommandError("A receita do servidor trouxe uma qualidade com nome inválido: \"" + r.label + "\".");

  const uint64_t n = recipe.renditions.size();
  // Each rendition is one step and the poster is one more: 3 renditions make 4 steps.
  const uint64_t total_steps = n + 1;
  const double steps = static_cast<double>(total_steps);
  emit_step_progress(progress, "probe", 0, 0, 0, total_steps);

  const auto ffprobe = mediatools::find_tool("ffprobe");
  if (!ffprobe) throw CommandError("ffprobe não encontrado nesta máquina.");
  const LtvProbe probe = probe_media(source, *ffprobe);
  // Written as a negated comparison so that NaN is refused along with zero and negative durations.
  if (!(probe.duration_seconds > 0)) throw CommandError("Não consegui ler a duração do vídeo.");

  // Comes after the recipe checks and the probe, so a refused recipe or source never gets as far
  // as the work folder.
  const fs::path work = prepare_work_folder(video_id);

  json renditions = json::array();
  for (uint64_t i = 0; i < n; ++i) {
    const RenditionSpec& r = recipe.renditions[i];
    const fs::path dir = work / r.label;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw CommandError("Falha ao criar " + r.label + ": " + os_error_text(ec));

    std::vector<std::string> failures;
    bool done = false;
    for (std::size_t k = 0; k < kAttempts && !done; ++k) {
      const ConversionAttempt& attempt = kConversionAttempts[k];
      if (k > 0) {
        // A retry starts from an empty folder; segments left by the failed attempt would otherwise
        // count in sizeBytes and could end up in the package.
        fs::remove_all(dir, ec);
        ec.clear();
        fs::create_directories(dir, ec);
        if (ec) throw CommandError("Falha ao recriar " + r.label + ": " + os_error_text(ec));
        // Puts the progress back to the start of this rendition's step, for example 25 percent for
        // i = 1 of 4 steps.
        emit_step_progress(progress, r.label, std::min(100.0, static_cast<double>(i) / steps * 100.0), i, 0,
                           total_steps);
      }
      const auto args = build_rendition_args(source, work, r, recipe, attempt.recovery, attempt.audio);
      const auto error = run_ffmpeg_with_progress(*ffmpeg, args, probe.duration_seconds, [&](const FfmpegProgress& fp) {
        LtvPackageProgress rec;
        rec.stage = r.label;
        // Finished steps plus the done part of this one: with i = 1, 4 steps and the stage at 50
        // percent, (0.5 + 1) / 4 gives 37.5.
        rec.percent = std::clamp((fp.stage_percent / 100.0 + static_cast<double>(i)) / steps * 100.0, 0.0, 100.0);
        rec.stage_percent = fp.stage_percent;
        rec.step_index = i;
        rec.step_total = total_steps;
        rec.fps = fp.fps;
        rec.speed = fp.speed;
        rec.bitrate_kbps = fp.bitrate_kbps;
        rec.bytes_written = fp.bytes_written;
        (void)serialize_package_progress(progress, rec);
      });
      // No error text means success; otherwise the text is logged and kept for the final message.
      if (!error) {
        json entry = json::object();
        entry["label"] = r.label;
        entry["sizeBytes"] = folder_size(dir);
        renditions.push_back(std::move(entry));
        done = true;
        break;
      }
      const std::string line = "[LumivardaTv] " + r.label + " falhou em " + attempt.mode + ": " + *error + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      failures.push_back(std::string(attempt.mode) + ": " + *error);
    }
    if (!done) {
      std::string joined;
      for (std::size_t k = 0; k < failures.size(); ++k) joined += (k ? " || " : "") + failures[k];
      throw CommandError("Não foi possível converter " + r.label + " após " + std::to_string(kAttempts) +
                         " tentativas. " + joined);
    }
  }

  // The renditions are done by now, so with 3 of them the poster step starts at 75 percent.
  emit_step_progress(progress, "poster", static_cast<double>(n) / steps * 100.0, n, 0, total_steps);
  const fs::path thumbs = work / "thumbs";
  std::error_code ec;
  fs::create_directories(thumbs, ec);
  if (ec) throw CommandError("Falha ao criar thumbs: " + os_error_text(ec));
  // Runs with duration 0 and no callback, so this step reports no progress between its start and
  // "done".
  const auto poster_error = run_ffmpeg_with_progress(*ffmpeg, build_poster_args(source, thumbs), 0, nullptr);
  // ffmpeg can end well without having written a frame, so the file itself must exist too.
  const bool has_poster = !poster_error && path_exists(thumbs / "poster.jpg");

  // Listed after the poster run so that the poster can be among the files.
  const auto files = list_package_files(work);
  emit_step_progress(progress, "done", 100, total_steps, 100, total_steps);

  json out = json::object();
  out["dir"] = path_text(work);
  out["files"] = files;
  out["renditions"] = std::move(renditions);
  out["durationSeconds"] = probe.duration_seconds;
  out["width"] = probe.width;
  out["height"] = probe.height;
  // JSON has no NaN or infinity, so such a rate is sent as null.
  out["fps"] = std::isfinite(probe.fps) ? json(probe.fps) : json(nullptr);
  out["hasPoster"] = has_poster;
  out["totalBytes"] = folder_size(work);
  return out;
}

}  // namespace kestro::lumivardatv
