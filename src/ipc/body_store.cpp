/*
 * Keeps announced bodies in files, one map entry per handle, from open through repeated append
 * calls to a single take. Each entry holds its window, announced and received sizes, descriptor
 * and last activity, all guarded by one mutex. The store owns a descriptor until take passes it to
 * the caller; every other way out closes it. Expiry has no timer: open, append and take sweep idle
 * entries first, so an expired handle is already unknown when looked up.
 */
#include "ipc/body_store.h"

#include <unistd.h>

#include <filesystem>
#include <random>

#include "base/paths.h"
#include "base/write_all.h"

namespace kestro::ipc {

namespace {

int default_open_file() {
  std::vector<std::filesystem::path> folders;
  // A cache folder that can't be resolved is no failure: the system's temporary folder is still
  // tried after it.
  try {
    const auto cache = base::app_cache_dir();
    std::error_code ec;
    std::filesystem::create_directories(cache, ec);
    folders.push_back(cache);
  } catch (const std::exception&) {
  }
  folders.push_back(std::filesystem::temp_directory_path());
  return base::open_unnamed_temp_file(folders);
}

std::string random_handle() {
  static const char* hex = "0123456789abcdef";
  std::random_device rd;  // the system's random source
  std::string s;
  for (int i = 0; i < 4; ++i) {  // 128 bits
    uint32_t v = rd();
    // Takes the low byte first, high digit before low: 0x12345678 gives "78563412". Four such
    // words make the 32 digits valid_handle accepts.
    for (int j = 0; j < 4; ++j, v >>= 8) {
      s += hex[(v >> 4) & 15];
      s += hex[v & 15];
    }
  }
  return s;
}

}  // namespace

BodyStore::BodyStore(BodyLimits limits, std::function<int()> open_file, Clock clock)
    : limits_(limits),
      open_file_(open_file ? std::move(open_file) : default_open_file),
      clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

BodyStore::~BodyStore() {
  for (auto& [h, e] : entries_)
    if (e.fd >= 0) ::close(e.fd);
}

BodyStore& BodyStore::global() {
  // Never deleted, so code still running during static destruction can use it.
  static BodyStore* store = new BodyStore();
  return *store;
}

bool BodyStore::valid_handle(std::string_view handle) {
  if (handle.size() != 32) return false;
  for (char c : handle)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string BodyStore::open(const std::string& window, uint64_t size) {
  if (size > limits_.max_body) throw BodyError("the body is larger than the shell takes");
  std::lock_guard lock(mu_);
  sweep_locked();
  size_t mine = 0;
  // Counts announced sizes, not received ones, so room is reserved up front. With the default
  // limits two bodies of the largest size fit, and a third is refused.
  uint64_t total = size;
  for (const auto& [h, e] : entries_) {
    if (e.window == window) ++mine;
    total += e.size;
  }
  if (mine >= limits_.max_per_window) throw BodyError("too many bodies waiting for this window");
  if (total > limits_.max_total) throw BodyError("too many bytes waiting in the shell");
  const int fd = open_file_();
  if (fd < 0) throw BodyError("unable to keep the body");
  std::string handle = random_handle();
  entries_.emplace(handle, Entry{window, size, 0, fd, clock_()});
  return handle;
}

BodyStore::Entry& BodyStore::find(std::string_view handle, const std::string& window) {
  auto it = entries_.find(handle);
  // another window's handle is answered like an unknown one: a page learns nothing of it
  if (it == entries_.end() || it->second.window != window) throw BodyError("unknown body");
  return it->second;
}

void BodyStore::erase(std::map<std::string, Entry, std::less<>>::iterator it) {
  if (it->second.fd >= 0) ::close(it->second.fd);
  entries_.erase(it);
}

uint64_t BodyStore::append(std::string_view handle, const std::string& window, const void* data, size_t size) {
  std::lock_guard lock(mu_);
  sweep_locked();
  Entry& e = find(handle, window);
  // received never exceeds size, so the subtraction can't wrap. With 10 announced and 8 received,
  // a piece of 3 is refused and the 8 are lost too.
  if (size > e.size - e.received) {
    erase(entries_.find(handle));
    throw BodyError("the body is larger than announced");
  }
  if (!base::write_all(e.fd, data, size)) {
    erase(entries_.find(handle));
    throw BodyError("unable to keep the body");
  }
  e.received += size;
  e.touched = clock_();
  return e.received;
}

BodyStore::Taken BodyStore::take(std::string_view handle, const std::string& window) {
  std::lock_guard lock(mu_);
  sweep_locked();
  Entry& e = find(handle, window);
  if (e.received != e.size) throw BodyError("the body has not arrived whole");
  Taken t{e.fd, e.size};
  e.fd = -1;
  // The map's own erase, not the member function, which closes descriptors: this one now belongs
  // to the caller.
  entries_.erase(entries_.find(handle));
  // Appending left the offset at the end of the file. The entry is already gone, so a failed
  // rewind must close the descriptor here.
  if (::lseek(t.fd, 0, SEEK_SET) != 0) {
    ::close(t.fd);
    throw BodyError("unable to read the body");
  }
  return t;
}

void BodyStore::drop(std::string_view handle, const std::string& window) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(handle);
  if (it != entries_.end() && it->second.window == window) erase(it);
}

void BodyStore::drop_window(const std::string& window) {
  std::lock_guard lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Taken before erase, which invalidates the current iterator.
    auto next = std::next(it);
    if (it->second.window == window) erase(it);
    it = next;
  }
}

size_t BodyStore::sweep() {
  std::lock_guard lock(mu_);
  return sweep_locked();
}

size_t BodyStore::sweep_locked() {
  const auto now = clock_();
  size_t n = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    // touched is set by open and by each successful append; an entry idle for exactly the limit
    // goes too.
    if (now - it->second.touched >= limits_.idle) {
      erase(it);
      ++n;
    }
    it = next;
  }
  return n;
}

size_t BodyStore::count() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace kestro::ipc
