#pragma once
// Allocator for the large pixel buffers of a job (tens of megabytes each). Such blocks are mapped
// on their own, asked for transparent huge pages and populated in one call, which costs far less
// than faulting them in one 4 KiB page at a time while the decoder writes them.
#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>

namespace kestro::optimize {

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
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    ::madvise(p, bytes, MADV_POPULATE_WRITE);  // older kernels refuse it: pages then fault on use
#endif
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kBig) return std::allocator<T>().deallocate(p, n);
    ::munmap(p, bytes);
  }
  template <class U>
  bool operator==(const BigAllocator<U>&) const { return true; }
};

}  // namespace kestro::optimize
