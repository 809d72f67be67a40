#pragma once
// The package work folders: one per video under <application data>/ltv-package.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"

namespace kestro::lumivardatv {

// Keeps ASCII letters, digits, "-" and "_", in order.
std::string sanitize_video_id(const std::string& video_id);

// <application data>/ltv-package. Throws CommandError "Falha ao localizar o cache: …".
std::filesystem::path package_root();

// Deletes any earlier folder of this video and creates an empty one. Throws CommandError.
std::filesystem::path prepare_work_folder(const std::string& video_id);

// Bytes of every file under the folder (links followed); what cannot be read counts as 0.
uint64_t folder_size(const std::filesystem::path& folder);

// Every file under root, relative, "/"-separated, sorted by bytes.
std::vector<std::string> list_package_files(const std::filesystem::path& root);

// Deletes a package folder; refuses the package root itself and anything outside it.
json ltv_cleanup_package(const std::string& dir);

}  // namespace kestro::lumivardatv
