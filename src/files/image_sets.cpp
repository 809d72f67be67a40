/*
 * Splits the text of a path into final name, stem and extension, and classifies files and folders
 * from those pieces without touching the file system. Stem and extension share one search for the
 * dot, so both agree on where a name is cut. The RAW test chains the other helpers: final name,
 * then extension, then the extension list.
 */
#include "files/image_sets.h"

#include "base/image_exts.h"
#include "base/utf8.h"

namespace kestro::files {

namespace {
// Position of the dot that starts the extension, or npos.
size_t ext_dot(std::string_view name) {
  if (name == "..") return std::string_view::npos;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  return dot;
}
}  // namespace

std::optional<std::string> name_extension(std::string_view name) {
  const size_t dot = ext_dot(name);
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (!base::utf8_valid(ext)) return std::nullopt;
  return std::string(ext);
}

std::optional<std::string> name_stem(std::string_view name) {
  const size_t dot = ext_dot(name);
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  if (!base::utf8_valid(stem)) return std::nullopt;
  return std::string(stem);
}

// The result is a view into the caller's text, which must outlive it.
std::string_view final_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == ".." || name == "." || name == "/") return {};
  return name;
}

bool path_is_raw(std::string_view path) {
  auto ext = name_extension(final_name(path));
  return ext && base::is_raw_ext(*ext);
}

bool is_skipped_folder(std::string_view name) {
  if (!name.empty() && name.front() == '.') return true;
  // A name that is not valid UTF-8 is compared byte for byte, so there only a lower-case suffix
  // matches.
  const std::string low = base::utf8_valid(name) ? base::lower_unicode(name) : std::string(name);
  static constexpr std::string_view kSuffix = ".lrdata";
  // The size test comes first because a shorter name would wrap the subtraction and make compare
  // throw.
  return low.size() >= kSuffix.size() && low.compare(low.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

}  // namespace kestro::files
