#pragma once
// Per-user folders of the application (XDG base directories joined with the identifier).
#include <filesystem>
#include <vector>

namespace kestro::common {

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

}  // namespace kestro::common
