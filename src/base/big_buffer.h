#pragma once
// Large buffers (tens of megabytes and more: decoded pixels, whole downloads) are mapped on their
// own rather than taken from the heap: asked for transparent huge pages and populated in one
// call, which costs far less than faulting them in one 4 KiB page at a time, and given back to
// the system whole when freed.
#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>

namespace kestro {

// Maps `bytes` of zeroed, populated memory; throws std::bad_alloc.
inline void* map_big(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  ::madvise(p, bytes, MADV_POPULATE_WRITE);  // older kernels refuse it: pages then fault on use
#endif
  return p;
}

// Grows (or shrinks) a mapping of map_big, moving it when it must; throws std::bad_alloc and
// then leaves the old mapping as it was.
inline void* remap_big(void* p, size_t old_bytes, size_t new_bytes) {
  if (!p) return map_big(new_bytes);
  void* q = ::mremap(p, old_bytes, new_bytes, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_POPULATE_WRITE
  if (new_bytes > old_bytes) ::madvise(static_cast<char*>(q) + old_bytes, new_bytes - old_bytes, MADV_POPULATE_WRITE);
#endif
  return q;
}

inline void unmap_big(void* p, size_t bytes) {
  if (p) ::munmap(p, bytes);
}

// Allocator for containers that may hold large blocks: blocks of 4 MiB and more are mapped
// with map_big, smaller ones come from the heap.
template <class T>
struct BigAllocator {
  using value_type = T;
  static constexpr size_t kBig = size_t(4) << 20;

  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kBig) return std::allocator<T>().allocate(n);
    return static_cast<T*>(map_big(bytes));
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kBig) return std::allocator<T>().deallocate(p, n);
    unmap_big(p, bytes);
  }
  template <class U>
  bool operator==(const BigAllocator<U>&) const {
    return true;
  }
};

}  // namespace kestro
