#pragma once
// Saving remote files where the user chose: one file (download_file_to) or a list of photos
// into one ZIP archive under "fotos/" (download_photos_zip).
#include <cstdint>
#include <string>
#include <vector>

#include "ipc/bridge.h"
#include "base/json.h"

namespace kestro::downloads {

struct ZipEntry {
  std::string url;
  std::string name;
};

// Decodes the `files` argument: a list of {url, name} objects (other keys ignored) or of
// [url, name] pairs. Throws std::runtime_error with the reason.
std::vector<ZipEntry> decode_zip_entries(const json& value);

// The file name stored after "fotos/" for an entry's given name.
std::string zip_entry_name(const std::string& given);

// Both throw CommandError with the message for the user.
uint64_t download_file_to(const std::string& url, const std::string& dest_path);
uint64_t download_photos_zip(const std::vector<ZipEntry>& files, const std::string& dest_path,
                             const ipc::ChannelRef& on_progress);

}  // namespace kestro::downloads
