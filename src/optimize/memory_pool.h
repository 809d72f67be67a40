#pragma once
// Large buffers of the optimiser's jobs (decoded pictures, quantised candidates, coefficient
// arrays: tens of megabytes each). Mapping and populating fresh memory for each of them costs
// about as much as a search step, and a batch of photos asks for the same sizes again and again;
// so while at least one job runs, a buffer given back is kept for the next one that fits. When the
// last running job ends, every kept buffer is returned to the system.
#include <cstddef>
#include <memory>

#include "base/big_buffer.h"

namespace kestro::optimize {

// Marks a running job for as long as it lives.
class PoolUser {
 public:
  PoolUser();
  ~PoolUser();
  PoolUser(const PoolUser&) = delete;
  PoolUser& operator=(const PoolUser&) = delete;
};

// `bytes` of memory, zeroed only when freshly mapped; throws std::bad_alloc.
void* pool_take(size_t bytes);
// Gives back what pool_take answered, with the same size.
void pool_give(void* p, size_t bytes);

// Bytes the pool keeps for reuse (tests).
size_t pool_kept_bytes();

// Allocator over the pool for blocks of 4 MiB and more; smaller ones come from the heap.
template <class T>
struct PoolAllocator {
  using value_type = T;
  static constexpr size_t kBig = size_t(4) << 20;

  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kBig) return std::allocator<T>().allocate(n);
    return static_cast<T*>(pool_take(bytes));
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kBig) return std::allocator<T>().deallocate(p, n);
    pool_give(p, bytes);
  }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const {
    return true;
  }
};

}  // namespace kestro::optimize
