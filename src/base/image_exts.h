#pragma once
// The image and RAW extension sets, without the dot. An extension is compared after the full
// Unicode lower-case mapping (so "JPG" and "Jpg" match; " jpg" does not); one that is not valid
// UTF-8 is in neither set.
#include <filesystem>
#include <string_view>

namespace kestro::base {

bool is_raw_ext(std::string_view ext);    // dng, cr2, cr3, nef, arw, ...
bool is_image_ext(std::string_view ext);  // jpg, png, tif, bmp, jpeg, webp, tiff, heic and the RAW set
// Extension of a path without the dot ("" when none), as given (not lower-cased).
std::string ext_of(const std::filesystem::path& p);
bool is_image_path(const std::filesystem::path& p);
bool is_raw_path(const std::filesystem::path& p);

}  // namespace kestro::base
