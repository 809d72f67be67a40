/*
 * Tells whether an extension or a path belongs to the plain or the RAW image set; the path forms
 * go through ext_of, and each test ends in the same lower-casing lookup.
 */
#include "base/image_exts.h"

#include <array>

#include "base/utf8.h"

namespace kestro::base {
namespace {
constexpr std::array<std::string_view, 25> kRaw = {"dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2",
                                                   "raf", "rw2", "orf", "pef", "srw", "mrw", "dcr", "kdc", "x3f",
                                                   "erf", "mef", "mos", "iiq", "3fr", "fff", "rwl"};
constexpr std::array<std::string_view, 8> kPlain = {"jpg", "png", "tif", "bmp", "jpeg", "webp", "tiff", "heic"};

template <size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view ext) {
  // Checked first, so malformed bytes do not reach the case mapping.
  if (!utf8_valid(ext)) return false;
  const std::string l = lower_unicode(ext);
  for (auto e : set)
    if (e == l) return true;
  return false;
}
}  // namespace

bool is_raw_ext(std::string_view ext) {
  return in(kRaw, ext);
}
bool is_image_ext(std::string_view ext) {
  return in(kPlain, ext) || in(kRaw, ext);
}

std::string ext_of(const std::filesystem::path& p) {
  // extension() keeps the dot: "a.tar.gz" gives ".gz" and then "gz", while a bare ".jpg" counts as
  // a name without extension and gives "".
  std::string e = p.extension().string();
  return e.empty() ? e : e.substr(1);
}

bool is_image_path(const std::filesystem::path& p) {
  return is_image_ext(ext_of(p));
}
bool is_raw_path(const std::filesystem::path& p) {
  return is_raw_ext(ext_of(p));
}

}  // namespace kestro::base
