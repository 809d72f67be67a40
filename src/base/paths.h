#pragma once
// Per-user folders of the application (XDG base directories joined with the identifier).
#include <filesystem>
#include <vector>

namespace kestro::base {

inline constexpr const char* kAppIdentifier = "app.kestrolumivarda.uploader";

// $XDG_DATA_HOME (else ~/.local/share) / identifier. Throws std::system_error when no
// home can be found. Creates nothing.
std::filesystem::path app_data_dir();
// $XDG_CACHE_HOME (else ~/.cache) / identifier. Throws like app_data_dir. Creates nothing.
std::filesystem::path app_cache_dir();
// app_cache_dir() / "preview": the preview image cache.
std::filesystem::path preview_cache_dir();

// A read-write file without a name in the first of folders that takes one (O_TMPFILE, else a
// file unlinked right after it is made): it goes away with its last descriptor, whatever
// happens to the process. Answers the descriptor (close-on-exec), or -1.
int open_unnamed_temp_file(const std::vector<std::filesystem::path>& folders);
// Makes dir a folder only its owner may enter: missing folders on the way are created 0700,
// and an existing dir of ours that others could read is narrowed to 0700. Throws
// std::system_error.
void make_private_dir(const std::filesystem::path& dir);
// make_private_dir of the application-data and cache folders.
void make_private_app_dirs();

}  // namespace kestro::base
