#pragma once
// The image and RAW extension sets, compared in lower case, without the dot.
#include <filesystem>
#include <string_view>

namespace kestro::common {

bool is_raw_ext(std::string_view ext);    // dng, cr2, cr3, nef, arw, ...
bool is_image_ext(std::string_view ext);  // jpg, png, tif, bmp, jpeg, webp, tiff, heic and the RAW set
// Extension of a path without the dot ("" when none), as given (not lower-cased).
std::string ext_of(const std::filesystem::path& p);
bool is_image_path(const std::filesystem::path& p);
bool is_raw_path(const std::filesystem::path& p);

}  // namespace kestro::common
