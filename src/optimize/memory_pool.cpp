#include "optimize/memory_pool.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kestro::optimize {
namespace {

// Kept buffers beyond this are returned at once (three jobs of the largest photos need far less).
constexpr size_t kMaxKept = size_t(1) << 30;

struct Pool {
  std::mutex mu;
  int users = 0;
  struct Buffer {
    void* p;
    size_t bytes;
  };
  std::vector<Buffer> kept;
  size_t kept_bytes = 0;
  std::unordered_map<void*, size_t> lent;  // pointer → size of its mapping
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: buffers may be given back during exit
  return *p;
}

void unmap_all(std::vector<Pool::Buffer>& buffers) {
  for (const auto& b : buffers) unmap_big(b.p, b.bytes);
}

}  // namespace

PoolUser::PoolUser() {
  std::lock_guard lock(pool().mu);
  ++pool().users;
}

PoolUser::~PoolUser() {
  std::vector<Pool::Buffer> released;
  {
    Pool& p = pool();
    std::lock_guard lock(p.mu);
    if (--p.users == 0) {
      released.swap(p.kept);
      p.kept_bytes = 0;
    }
  }
  unmap_all(released);  // outside the lock
}

void* pool_take(size_t bytes) {
  {
    Pool& p = pool();
    std::lock_guard lock(p.mu);
    // The smallest kept buffer that holds `bytes` without wasting more than half of itself.
    auto best = p.kept.end();
    for (auto it = p.kept.begin(); it != p.kept.end(); ++it)
      if (it->bytes >= bytes && it->bytes / 2 <= bytes && (best == p.kept.end() || it->bytes < best->bytes)) best = it;
    if (best != p.kept.end()) {
      const Pool::Buffer b = *best;
      p.kept.erase(best);
      p.kept_bytes -= b.bytes;
      p.lent[b.p] = b.bytes;
      return b.p;
    }
  }
  void* fresh = map_big(bytes);
  try {
    std::lock_guard lock(pool().mu);
    pool().lent[fresh] = bytes;
  } catch (...) {
    unmap_big(fresh, bytes);
    throw;
  }
  return fresh;
}

void pool_give(void* ptr, size_t bytes) {
  if (!ptr) return;
  size_t mapped = bytes;
  {
    Pool& p = pool();
    std::lock_guard lock(p.mu);
    if (auto it = p.lent.find(ptr); it != p.lent.end()) {
      mapped = it->second;
      p.lent.erase(it);
    }
    if (p.users > 0 && p.kept_bytes + mapped <= kMaxKept) {
      try {
        p.kept.push_back({ptr, mapped});
        p.kept_bytes += mapped;
        return;
      } catch (...) {
        // no room to remember it: returned below
      }
    }
  }
  unmap_big(ptr, mapped);
}

size_t pool_kept_bytes() {
  std::lock_guard lock(pool().mu);
  return pool().kept_bytes;
}

}  // namespace kestro::optimize
