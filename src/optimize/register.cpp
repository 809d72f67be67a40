/*
 * Binds the optimiser's two commands to the command table. The decoder registered for "options"
 * yields an OptimizeOptions, the type the optimize_image handler then asks for under that name, so
 * both must agree.
 */
#include "ipc/bridge.h"
#include "optimize/cancellation.h"
#include "optimize/optimizer.h"
#include "optimize/options.h"

namespace kestro::optimize {

void register_commands(ipc::CommandTable& table) {
  table.bind_record("optimize_image", "options", [](const json& v) -> std::any { return decode_options(v); });
  table.bind("optimize_image", [](const ipc::Args& a, ipc::CallContext&) {
    return optimize_image(a.text("inputPath"), a.text("outputPath"), a.record<OptimizeOptions>("options"),
                          a.opt_text("jobId"));
  });
  table.bind("cancel_optimize", [](const ipc::Args& a, ipc::CallContext&) {
    cancel_optimize(a.text("jobId"));
    return json(nullptr);
  });
}

}  // namespace kestro::optimize
