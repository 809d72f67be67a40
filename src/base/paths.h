#pragma once
// Per-user folders of the application (XDG base directories joined with the identifier).
#include <filesystem>

namespace kestro::common {

inline constexpr const char* kAppIdentifier = "app.kestrolumivarda.uploader";

// $XDG_DATA_HOME (else ~/.local/share) / identifier. Throws std::system_error when no
// home can be found. Creates nothing.
std::filesystem::path app_data_dir();
// $XDG_CACHE_HOME (else ~/.cache) / identifier. Throws like app_data_dir. Creates nothing.
std::filesystem::path app_cache_dir();
// app_cache_dir() / "preview": the preview image cache.
std::filesystem::path preview_cache_dir();

}  // namespace kestro::common
