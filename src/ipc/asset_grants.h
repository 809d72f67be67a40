#pragma once
// Files a command lets the page read through the asset protocol (asset://localhost/<path>).
// The shell owns the scope and receives the grants; command bodies only grant, so they need not
// know the shell. With no receiver (a build without the shell) a grant has no effect.
#include <filesystem>
#include <functional>

namespace kestro::ipc {

using AssetFileReceiver = std::function<void(const std::filesystem::path&)>;

// Installs the receiver of every later grant (the shell's asset scope).
void set_asset_file_receiver(AssetFileReceiver receiver);
// Adds one file to the scope. Throws what the receiver throws.
void grant_asset_file(const std::filesystem::path& file);

}  // namespace kestro::ipc
