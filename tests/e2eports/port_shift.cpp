// Gives one application-suite shard its own copy of the loopback fakes' fixed ports.
//
// The page and the development build talk to the fakes on fixed loopback ports (config/ports.json). Shards
// of the suite that run at the same time on one machine each load this library into all of their
// processes (LD_PRELOAD) with KESTRO_E2E_PORT_SHIFT=N: a bind or connect to a loopback address on
// a port of the fixed range goes to that port + N instead, and getsockname answers the port the
// process asked for. Every process of the shard (test runner, fakes, driver, application, web
// engine) still sees and names the fixed ports; two shards never meet on one. Other addresses and
// ports pass through untouched.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// the range of the fixed ports of the fakes and the NAS fake (config/ports.json, through CMake)
constexpr int kFirst = KESTRO_FAKE_PORT_FIRST;
constexpr int kCount = KESTRO_FAKE_PORT_COUNT;

int shift() {
  static const int value = [] {
    const char* v = std::getenv("KESTRO_E2E_PORT_SHIFT");
    if (!v || !*v) return 0;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // within the port space and clear of the fixed range itself
    if (*end || n < kCount || n > 65535 - kFirst - kCount) return 0;
    return static_cast<int>(n);
  }();
  return value;
}

bool loopback(const sockaddr* a) {
  if (a->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(a);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (a->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

in_port_t* port_of(sockaddr* a) {
  if (a->sa_family == AF_INET) return &reinterpret_cast<sockaddr_in*>(a)->sin_port;
  return &reinterpret_cast<sockaddr_in6*>(a)->sin6_port;
}

// The address to use in place of a (copied into out), or a itself when it is not shifted.
const sockaddr* shifted(const sockaddr* a, socklen_t len, sockaddr_storage& out) {
  if (!a || shift() == 0 || len > sizeof out) return a;
  if (!(a->sa_family == AF_INET && len >= sizeof(sockaddr_in)) &&
      !(a->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)))
    return a;
  if (!loopback(a)) return a;
  std::memcpy(&out, a, len);
  auto* sa = reinterpret_cast<sockaddr*>(&out);
  const int port = ntohs(*port_of(sa));
  if (port < kFirst || port >= kFirst + kCount) return a;
  *port_of(sa) = htons(static_cast<in_port_t>(port + shift()));
  return sa;
}

// A shifted port in an address the kernel answered, back to the fixed port the process named.
void unshift(sockaddr* addr, const socklen_t* len) {
  if (shift() == 0 || !addr || !len) return;
  const bool in4 = addr->sa_family == AF_INET && *len >= sizeof(sockaddr_in);
  const bool in6 = addr->sa_family == AF_INET6 && *len >= sizeof(sockaddr_in6);
  if ((!in4 && !in6) || !loopback(addr)) return;
  const int port = ntohs(*port_of(addr));
  if (port >= kFirst + shift() && port < kFirst + shift() + kCount)
    *port_of(addr) = htons(static_cast<in_port_t>(port - shift()));
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int bind(int fd, const sockaddr* addr, socklen_t len) {
  static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("bind");
  sockaddr_storage tmp;
  return real(fd, shifted(addr, len, tmp), len);
}

int connect(int fd, const sockaddr* addr, socklen_t len) {
  static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("connect");
  sockaddr_storage tmp;
  return real(fd, shifted(addr, len, tmp), len);
}

int getsockname(int fd, sockaddr* addr, socklen_t* len) {
  static const auto real = next<int (*)(int, sockaddr*, socklen_t*)>("getsockname");
  const int rc = real(fd, addr, len);
  if (rc == 0) unshift(addr, len);
  return rc;
}

int getpeername(int fd, sockaddr* addr, socklen_t* len) {
  static const auto real = next<int (*)(int, sockaddr*, socklen_t*)>("getpeername");
  const int rc = real(fd, addr, len);
  if (rc == 0) unshift(addr, len);
  return rc;
}

}  // extern "C"
