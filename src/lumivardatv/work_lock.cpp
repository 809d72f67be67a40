#include "lumivardatv/work_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "lumivardatv/work_folder.h"

namespace kestro::lumivardatv {
namespace fs = std::filesystem;
namespace {

// The folders this process holds, by normalised path, with the descriptor that holds each.
// The same mutex makes "create, then lock" and a sweep of this process exclusive.
std::mutex& held_mutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, int>& held() {
  static std::map<std::string, int> h;
  return h;
}

std::string key_of(const fs::path& dir) {
  fs::path p = dir.lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p.string();
}

int open_folder(const fs::path& dir) {
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void release_locked(const std::string& key) {
  auto it = held().find(key);
  if (it == held().end()) return;
  ::close(it->second);
  held().erase(it);
}

[[noreturn]] void fail(int err) {
  throw std::system_error(err, std::system_category());
}

}  // namespace

void create_held_folder(const fs::path& dir) {
  std::lock_guard lock(held_mutex());
  const std::string key = key_of(dir);
  release_locked(key);
  // Another process sweeping at this moment may hold the folder for the instant before it deletes
  // it: the folder is then made again.
  for (int attempt = 0; attempt < 40; ++attempt) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw std::system_error(ec);
    const int fd = open_folder(dir);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      fail(errno);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err != EWOULDBLOCK) fail(err);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      continue;
    }
    // The lock counts only when it is on the folder that the path still names.
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd, &locked) == 0 && ::stat(dir.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
        locked.st_ino == named.st_ino) {
      held()[key] = fd;
      return;
    }
    ::close(fd);
  }
  fail(EBUSY);
}

void release_held_folder(const fs::path& dir) {
  std::lock_guard lock(held_mutex());
  release_locked(key_of(dir));
}

size_t remove_unheld_folders(const fs::path& root) {
  std::lock_guard lock(held_mutex());
  size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path dir = it->path();
    std::error_code tec;
    if (it->is_symlink(tec) || !it->is_directory(tec)) continue;
    if (held().count(key_of(dir))) continue;
    const int fd = open_folder(dir);
    if (fd < 0) continue;
    // Held by a live process: its job is still running.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code rec;
      fs::remove_all(dir, rec);
      if (!rec) ++removed;
    }
    ::close(fd);
  }
  return removed;
}

void remove_stale_work_folders() noexcept {
  try {
    remove_unheld_folders(package_root());
  } catch (...) {
  }
}

}  // namespace kestro::lumivardatv
