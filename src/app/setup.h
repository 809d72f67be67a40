#pragma once
// The setup hook: tidies the preview cache, opens it to the asset protocol and gives the main
// window its fixes. Nothing here ever fails: every step ignores its own error.
#include <chrono>
#include <filesystem>

namespace kestro::shell {
class Shell;
}

namespace kestro::app {

inline constexpr std::chrono::seconds kPreviewMaxAge{604800};

// Deletes, directly inside dir, files whose extension is exactly "part" and files last
// written more than kPreviewMaxAge before now (future-dated files stay; folders stay).
void clean_preview_cache(const std::filesystem::path& dir, std::filesystem::file_time_type now);

// Steps 1-3 of the hook (clean, create, allow in the asset scope) on the real cache folder.
void prepare_preview_cache();

void setup_app(shell::Shell& shell);

}  // namespace kestro::app
