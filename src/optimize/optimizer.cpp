#include "optimize/optimizer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/error.h"
#include "base/regular_file.h"
#include "optimize/cancellation.h"
#include "optimize/jpeg_codec.h"
#include "optimize/memory_pool.h"
#include "optimize/metadata.h"
#include "optimize/output.h"
#include "optimize/similarity.h"
#include "runtime/runtime.h"

namespace kestro::optimize {
namespace {

std::atomic<const OptimizeObserver*> g_command_observer{nullptr};

// Reads the whole input: a regular file only (a FIFO or a device is refused without blocking),
// of at most kMaxInputBytes, checked before anything is read.
std::vector<uint8_t> read_input(const std::string& path) {
  const std::string prefix = "Não foi possível ler o arquivo: ";
  try {
    base::InputFile file(path);
    if (file.size() > kMaxInputBytes) throw CommandError(prefix + kInputTooLarge);
    auto bytes = file.read_all_bytes(kMaxInputBytes);
    if (!bytes) throw CommandError(prefix + kInputTooLarge);
    return std::move(*bytes);
  } catch (const base::FileError& e) {
    throw CommandError(prefix + e.what());
  }
}

// The state of one job that the stages share.
struct Job {
  const std::optional<std::string>& id;
  const OptimizeObserver* observer;
  int checkpoints = 0;

  void checkpoint() {
    ++checkpoints;
    if (observer && observer->on_checkpoint) observer->on_checkpoint(checkpoints);
    check_cancelled(id);
  }
};

struct Encoding {
  int quality = 0;
  QuantisedPicture coefficients;
  std::vector<uint8_t> bytes;  // made for the kept encoding only
  double ssim = 0.0;
};

}  // namespace

json to_json(const OptimizeResult& r) {
  json j = json::object();
  j["originalSize"] = r.original_size;
  j["newSize"] = r.new_size;
  j["qualityUsed"] = r.quality_used;
  j["ssim"] = r.ssim;
  j["savedBytes"] = r.saved_bytes;
  j["savedPct"] = r.saved_pct;
  j["skipped"] = r.skipped;
  j["outputPath"] = r.output_path;
  j["width"] = r.width;
  j["height"] = r.height;
  return j;
}

OptimizeResult optimize_blocking(const std::string& input_path, const std::string& output_path,
                                 const OptimizeOptions& options, const std::optional<std::string>& job_id,
                                 const OptimizeObserver* observer) {
  const PoolUser pool_user;  // declared first: the job's buffers go back to the pool before it ends
  Job job{job_id, observer};
  job.checkpoint();

  const std::vector<uint8_t> input = read_input(input_path);
  check_output(output_path);  // an output that can never be written fails before the work
  const Picture picture = decode_jpeg_rgb(input);

  std::vector<KeptSegment> segments;
  if (options.keeps_metadata()) {
    segments = collect_app_segments(input);
  } else if (auto orientation = exif_orientation(input); orientation && *orientation != 1) {
    // Without metadata the photo must still show upright: keep its orientation alone.
    segments.push_back(orientation_segment(*orientation));
  }
  const std::optional<JpegDensity> density = output_density(input);
  const LumaGrid input_grid = luma_grid(picture);

  // One tried quality: checkpoint, quantise (its decode for the measurement runs alongside),
  // checkpoint, then the similarity. A candidate is held as its quantised coefficients: only the
  // kept one is entropy-coded, once, at the end. `reuse` is a dropped candidate whose storage the
  // next one takes. mozjpeg's defaults quantise over several passes of their own, so with it each
  // candidate is encoded whole.
  const bool quantised = !encoder_is_mozjpeg();
  QuantisedPicture reuse;
  SamplePlanes planes;  // the picture as the DCT reads it, kept from the first quantisation
  const auto try_quality = [&](int q) {
    job.checkpoint();
    if (observer && observer->on_encode) observer->on_encode(q);
    Encoding e;
    e.quality = q;
    std::optional<LumaGrid> grid;
    std::string grid_error;
    if (quantised) {
      MeasuredQuantisation m = quantise_and_decode_grid(picture, q, density, std::move(reuse), &planes);
      e.coefficients = std::move(m.coefficients);
      grid = std::move(m.grid);
      grid_error = std::move(m.grid_error);
    } else {
      MeasuredEncoding m = encode_and_decode_grid(picture, q, segments, density, input.size());
      e.bytes = std::move(m.bytes);
      grid = std::move(m.grid);
      grid_error = std::move(m.grid_error);
    }
    job.checkpoint();
    if (!grid) throw CommandError(grid_error);
    e.ssim = ssim_8x8(input_grid.pixels.data(), grid->pixels.data(), input_grid.width, input_grid.height);
    return e;
  };

  Encoding best;
  if (options.fixed()) {
    best = try_quality(options.fixed_quality());
  } else {
    int lo = options.lo(), hi = options.hi();
    best = try_quality(hi);
    const double target = options.target();
    if (best.ssim >= target && lo < hi) {
      while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        Encoding candidate = try_quality(mid);
        if (candidate.ssim >= target) {
          std::swap(best, candidate);  // the former best's storage serves the next candidate
          hi = mid;
        } else {
          lo = mid + 1;
        }
        reuse = std::move(candidate.coefficients);
      }
    }
  }
  reuse = {};
  planes = {};

  // The kept encoding's bytes: optimised Huffman tables, as progressive scans or as baseline,
  // whichever comes out smaller (the same pixels either way).
  {
    CompactChoice choice;
    if (quantised) {
      best.bytes = write_compact(best.coefficients, segments, &choice, input.size());
      best.coefficients = {};
    } else {
      std::vector<uint8_t> compact = compact_jpeg(best.bytes, segments, &choice);
      if (compact.size() < best.bytes.size()) best.bytes = std::move(compact);
    }
    if (observer && observer->on_compact) observer->on_compact(choice);
  }

  OptimizeResult r;
  r.original_size = input.size();
  ++job.checkpoints;  // store_output holds the last checkpoint
  if (observer && observer->on_checkpoint) observer->on_checkpoint(job.checkpoints);
  r.new_size = store_output(input_path, output_path, job_id, input, best.bytes);
  r.quality_used = best.quality;
  r.ssim = best.ssim;
  r.saved_bytes = static_cast<int64_t>(r.original_size) - static_cast<int64_t>(r.new_size);
  r.saved_pct =
      r.original_size == 0 ? 0.0 : static_cast<double>(r.saved_bytes) / static_cast<double>(r.original_size) * 100.0;
  r.skipped = best.bytes.size() >= r.original_size;
  r.output_path = output_path;
  r.width = picture.width;
  r.height = picture.height;
  return r;
}

json optimize_image(const std::string& input_path, const std::string& output_path, const OptimizeOptions& options,
                    const std::optional<std::string>& job_id) {
  struct Release {
    const std::optional<std::string>& id;
    ~Release() { release_job_id(id); }
  } release{job_id};
  const OptimizeObserver* observer = g_command_observer.load();
  try {
    return to_json(
        runtime::run_blocking([&] { return optimize_blocking(input_path, output_path, options, job_id, observer); }));
  } catch (const runtime::JoinError& e) {
    throw CommandError(std::string("Falha ao otimizar: ") + e.what());
  }
}

void set_command_observer(const OptimizeObserver* observer) {
  g_command_observer.store(observer);
}

}  // namespace kestro::optimize
