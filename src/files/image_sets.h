#pragma once
// Which files count as images and as camera RAW files, and which folders a walk never enters.
#include <optional>
#include <string>
#include <string_view>

#include "base/image_exts.h"

namespace kestro::files {

// Extension membership (common/image_exts.h): after the full Unicode lower-case mapping, so "JPG"
// and "Jpg" match; " jpg" does not. The extension is given without its dot.
using base::is_image_ext;
using base::is_raw_ext;

// Extension of a final name: the text after its last dot. None for a name without a dot, a name
// whose only dot is its first character (".jpg") and "..". "photo." has the empty extension.
// An extension that is not valid UTF-8 counts as missing.
std::optional<std::string> name_extension(std::string_view name);
// Stem of a final name: the name without its last dot and extension; a name without an extension
// is its own stem. A stem that is not valid UTF-8 counts as missing.
std::optional<std::string> name_stem(std::string_view name);
// Final name of a path (trailing slashes ignored; "" for "/" or "..").
std::string_view final_name(std::string_view path);

// The path's extension exists and is a RAW extension.
bool path_is_raw(std::string_view path);
// A sub-folder met during a walk is skipped when its name starts with "." or ends with ".lrdata"
// (any case): hidden folders and the preview folders a photo catalogue keeps beside itself.
bool is_skipped_folder(std::string_view name);

}  // namespace kestro::files
