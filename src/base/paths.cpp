#include "base/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace kestro::common {
namespace {

std::filesystem::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  throw std::system_error(ENOENT, std::generic_category(), "home folder not found");
}

std::filesystem::path xdg(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && *v && v[0] == '/') return v;
  return home_dir() / fallback;
}

}  // namespace

std::filesystem::path app_data_dir() { return xdg("XDG_DATA_HOME", ".local/share") / kAppIdentifier; }
std::filesystem::path app_cache_dir() { return xdg("XDG_CACHE_HOME", ".cache") / kAppIdentifier; }
std::filesystem::path preview_cache_dir() { return app_cache_dir() / "preview"; }

}  // namespace kestro::common
