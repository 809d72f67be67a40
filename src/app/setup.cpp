/*
 * Prepares the preview cache, starts the removal of stale video work folders as a blocking task,
 * and applies the main window's fixes if that window exists. The old previews go first, then the
 * folder is created and opened to the asset scope. Exceptions from the cache steps are swallowed
 * so that they can't stop start-up.
 */
#include "app/setup.h"

#include <unistd.h>

#include "shell/asset_scope.h"
#include "base/paths.h"
#include "lumivardatv/work_lock.h"
#include "runtime/runtime.h"
#include "shell/shell.h"

namespace kestro::app {
namespace fs = std::filesystem;

void clean_preview_cache(const fs::path& dir, fs::file_time_type now) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    const auto dot = name.rfind('.');
    // "a.jpg.part" is removed at any age; a file named just ".part" is judged by its age.
    const bool part = dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "part") == 0;
    if (!part) {
      std::error_code tec;
      const auto written = fs::last_write_time(p, tec);
      if (tec || written > now) continue;
      if (now - written <= kPreviewMaxAge) continue;
    }
    ::unlink(p.c_str());  // a folder or a busy file stays: its error is ignored
  }
}

void prepare_preview_cache() {
  try {
    clean_preview_cache(base::preview_cache_dir(), fs::file_time_type::clock::now());
  } catch (...) {
  }
  // A separate try, so a failed cleaning still lets the folder be created and allowed.
  try {
    const fs::path dir = base::preview_cache_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    shell::AssetScope::global().allow_dir(dir, false);
  } catch (...) {
  }
}

void setup_app(shell::Shell& shell) {
  prepare_preview_cache();
  // Video work folders left by jobs that ended without their clean-up or by a process that died.
  runtime::Runtime::get().spawn_blocking([] { lumivardatv::remove_stale_work_folders(); });
  if (auto main = shell.window("main")) main->install_window_fixes();
}

}  // namespace kestro::app
