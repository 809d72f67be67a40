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

// Makes dir a folder only its owner may enter: missing folders on the way are created 0700,
// and an existing dir of ours that others could read is narrowed to 0700. Throws
// std::system_error.
void make_private_dir(const std::filesystem::path& dir);
// make_private_dir of the application-data and cache folders.
void make_private_app_dirs();

}  // namespace kestro::common
