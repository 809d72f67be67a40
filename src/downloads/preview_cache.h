#pragma once
// The preview image cache: download_image brings a remote image into the cache folder once
// and answers its local path, allowed for the asset protocol.
#include <filesystem>
#include <string>

#include "ipc/bridge.h"
#include "base/json.h"
#include "http/url.h"

namespace kestro::downloads {

// True when the file-system metadata of the path can be read (links followed); never fails.
bool path_exists(const std::filesystem::path& path);

// "<djb2 of host+path>.<extension>" for a parsed URL.
std::string preview_file_name(const http::Url& url);

// Answers {path, bytes}; throws CommandError with the message for the user.
json download_image(const std::string& url, const ipc::ChannelRef& on_progress);

}  // namespace kestro::downloads
