/*
 * Works out the per-user folders from the environment and creates private folders and nameless
 * files. The folder functions only compute paths; make_private_app_dirs creates the data and cache
 * folders by passing them to make_private_dir.
 */
#include "base/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace kestro::base {
namespace {

std::filesystem::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  throw std::system_error(ENOENT, std::generic_category(), "home folder not found");
}

std::filesystem::path xdg(const char* var, const char* fallback) {
  // A relative value is passed over like an unset or empty one: XDG_CACHE_HOME=cache gives
  // ~/.cache.
  if (const char* v = std::getenv(var); v && *v && v[0] == '/') return v;
  return home_dir() / fallback;
}

}  // namespace

std::filesystem::path app_data_dir() {
  return xdg("XDG_DATA_HOME", ".local/share") / kAppIdentifier;
}
std::filesystem::path app_cache_dir() {
  return xdg("XDG_CACHE_HOME", ".cache") / kAppIdentifier;
}
std::filesystem::path preview_cache_dir() {
  return app_cache_dir() / "preview";
}

int open_unnamed_temp_file(const std::vector<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    // Not every file system supports O_TMPFILE, so a failure here leads to a named file in the
    // same folder before the next folder is tried.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = (folder / ".kestro-tmp-XXXXXX").string();
    // mkostemp writes the chosen letters into name itself, so the unlink below gets the real file
    // name.
    const int fd2 = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd2 >= 0) {
      ::unlink(name.c_str());
      return fd2;
    }
  }
  return -1;
}

void make_private_dir(const std::filesystem::path& dir) {
  const std::filesystem::path target = std::filesystem::absolute(dir).lexically_normal();
  std::filesystem::path at;
  // Grows the path one part at a time: /a/b is made as /, /a, /a/b. Parents that already exist
  // keep their mode.
  for (const auto& part : target) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::system_error(errno, std::generic_category(), at.string());
  }
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), target.string());
  if (!S_ISDIR(st.st_mode)) throw std::system_error(ENOTDIR, std::generic_category(), target.string());
  // Mode 0755 & 077 leaves 055, so the folder is narrowed; 0700 leaves 0 and needs no chmod.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(target.c_str(), 0700) != 0)
    throw std::system_error(errno, std::generic_category(), target.string());
}

void make_private_app_dirs() {
  make_private_dir(app_data_dir());
  make_private_dir(app_cache_dir());
}

}  // namespace kestro::base
