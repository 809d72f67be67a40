#pragma once
// Runs the fake NAS (e2e/fakes/nas/server.js) as a child process for one test and talks to its
// control endpoints.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace kestro::testing {

class FakeNas {
 public:
  FakeNas();  // throws std::runtime_error when the fake cannot start
  ~FakeNas();
  FakeNas(const FakeNas&) = delete;
  FakeNas& operator=(const FakeNas&) = delete;

  uint16_t http_port = 0;
  uint16_t https_port = 0;
  std::optional<uint16_t> http6_port;
  std::optional<uint16_t> https6_port;
  std::string cert_file;
  std::string sha256;

  // Replaces the scenario (also clears sessions, search tasks and the request log).
  void scenario(const json& s);
  // Every DSM request so far, as the fake logged it.
  json requests() const;
  // Only the requests of one api (and method, when given).
  json requests(const std::string& api, const std::string& method = "") const;
  void reset_log();
  void expire_sessions();
  // New certificate for the HTTPS listeners; returns its fingerprint.
  std::string rotate_cert();

  // Connection arguments of a command aimed at this fake.
  json conn(bool https = false, bool allow_invalid_cert = false) const;

 private:
  json control(const std::string& method, const std::string& what, const json& body = nullptr) const;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
};

// The value of parameter k in a logged pair list ([[k, v], …]); "" when absent.
std::string param(const json& pairs, const std::string& k);
// The keys of a logged pair list, in order.
std::vector<std::string> keys(const json& pairs);

}  // namespace kestro::testing
