#pragma once
// What the output file receives once the kept encoding is known, and how it is replaced
// without ever leaving a half-written file under the output's name.
#include <cstdint>
#include <optional>
#include <string>

#include "optimize/metadata.h"

namespace kestro::optimize {

// True when output names the input file: both resolve to the same existing file (or neither
// resolves) and the two paths are equal component by component as given.
bool output_is_input(const std::string& input_path, const std::string& output_path);

// Writes the encoding when it is smaller than the input; otherwise leaves the input alone when
// the output is the input, or makes the output an exact copy of the input. Holds the job's
// last cancellation checkpoint. Answers how many bytes the output holds afterwards.
uint64_t store_output(const std::string& input_path, const std::string& output_path,
                      const std::optional<std::string>& job_id, Bytes input, Bytes encoded);

// Refuses a target that holds a NUL or exists and is not a regular file (a FIFO, a device, a
// folder): "Não foi possível concluir a gravação: …". Nothing is opened by that name.
void check_output(const std::string& target);

// Replaces target with bytes: a temporary file beside it is written and flushed to stable
// storage, then renamed over the target in one step. Creates missing folders.
void write_replacing(const std::string& target, Bytes bytes);

// Names of the temporary and backup files of a write to target at time stamp ns.
struct ReplaceNames {
  std::string folder;
  std::string temporary;
  std::string backup;
};
ReplaceNames replace_names(const std::string& target, uint64_t ns);

}  // namespace kestro::optimize
