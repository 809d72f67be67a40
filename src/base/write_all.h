#pragma once
// Writes every byte to a descriptor, going on after short writes and interrupted calls.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace kestro::base {

// False when the descriptor takes no more (an error, or a write that wrote nothing).
inline bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace kestro::base
