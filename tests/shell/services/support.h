#pragma once
// Shared pieces of the service tests: running programs, temporary minisign keys, a service
// call that waits for its answer.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace kestro::testing {

// Runs argv (no shell); fails the test when it does not exit 0. Answers standard output.
std::string run_ok(const std::vector<std::string>& argv);
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);

// A minisign key pair made by the minisign CLI in dir.
struct MinisignKeys {
  std::filesystem::path pub, sec;
  std::string pub_text() const { return read_file(pub); }
  // Signs file into file + ".minisig" and answers the signature file's text.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted = "timestamp:1 file:pkg") const;
  static MinisignKeys generate(const std::filesystem::path& dir);
};

// Calls one command of a service as the shell would, and waits for its answer.
struct ServiceAnswer {
  bool ok = false;
  json value;
  std::string error() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};
ServiceAnswer call_service(const shell::Service& s, const std::string& command, json args,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));
// As above, with the bytes the page sent beside the call.
ServiceAnswer call_service_with_bytes(const shell::Service& s, const std::string& command, json args,
                                      std::vector<uint8_t> bytes);

}  // namespace kestro::testing
