#pragma once
// The JPEG optimiser: re-encodes one JPEG at the lowest quality whose SSIM against the input
// reaches a target (or once at a fixed quality) and stores the result safely.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "optimize/jpeg_codec.h"
#include "optimize/options.h"

namespace kestro::optimize {

// Largest input the optimiser reads: far above any photo, far below what would exhaust memory
// (a sparse file of gigabytes is refused by its size before anything is read).
inline constexpr uint64_t kMaxInputBytes = uint64_t{256} << 20;
inline constexpr const char* kInputTooLarge = "the file is larger than 256 MiB";

struct OptimizeResult {
  uint64_t original_size = 0;
  uint64_t new_size = 0;
  int quality_used = 0;
  double ssim = 0.0;
  int64_t saved_bytes = 0;
  double saved_pct = 0.0;
  bool skipped = false;
  std::string output_path;
  uint32_t width = 0;
  uint32_t height = 0;
};

json to_json(const OptimizeResult& r);

// Observation points of a job, for tests and benchmarks: each cancellation checkpoint (counted
// from 1) and each encode with its quality. Called on the job's thread.
struct OptimizeObserver {
  std::function<void(int checkpoint)> on_checkpoint;
  std::function<void(int quality)> on_encode;
  std::function<void(const CompactChoice& choice)> on_compact;  // the lossless rewrite's choice
};

// The whole job, on the calling thread. Throws CommandError with the job's message.
OptimizeResult optimize_blocking(const std::string& input_path, const std::string& output_path,
                                 const OptimizeOptions& options, const std::optional<std::string>& job_id,
                                 const OptimizeObserver* observer = nullptr);

// The command body: runs the job on the blocking pool, releases the job id however it ends.
json optimize_image(const std::string& input_path, const std::string& output_path, const OptimizeOptions& options,
                    const std::optional<std::string>& job_id);

// Observer used by jobs started through the command (tests only; null in the application).
void set_command_observer(const OptimizeObserver* observer);

}  // namespace kestro::optimize
