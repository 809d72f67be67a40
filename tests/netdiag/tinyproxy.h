#pragma once
// A real tinyproxy on loopback for the tests of the system-proxy path: its own generated
// configuration on a free port, its log in a temporary folder, stopped with the fixture.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kestro::testing {

class TinyProxy {
 public:
  TinyProxy();  // starts it and waits until it accepts connections; throws when it cannot
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string url() const;
  // Requests the proxy has taken so far (CONNECT tunnels and plain requests).
  int requests() const;
  std::string log() const;

 private:
  std::string dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// Sets a variable for the fixture's life and restores the earlier value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Removes every proxy variable of the environment (the tests' own machine may set some).
void clear_proxy_environment();

}  // namespace kestro::testing
