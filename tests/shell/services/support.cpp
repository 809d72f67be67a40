/*
 * Runs programs, moves whole files in and out of strings, signs with the minisign program, and
 * turns a service's callback-style command into a plain call that returns its answer. Both public
 * call functions end in call_service_as_shell, which builds the call, runs the handler and blocks
 * until the responder fires or time runs out. The state they wait on is shared with the responder,
 * so an answer may come from another thread.
 */
#include "shell/services/support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "base/child_process.h"

namespace kestro::testing {

// argv must hold at least the program name. A failure is recorded but does not stop the test, so
// output is returned either way.
std::string run_ok(const std::vector<std::string>& argv) {
  std::vector<std::string> args(argv.begin() + 1, argv.end());
  auto r = base::run_child(argv[0], args);
  EXPECT_TRUE(r.success()) << argv[0] << " failed: " << r.err;
  return r.out;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

MinisignKeys MinisignKeys::generate(const std::filesystem::path& dir) {
  MinisignKeys k{dir / "key.pub", dir / "key.sec"};
  // -W makes a key without a password, so nothing prompts; -f overwrites existing key files.
  run_ok({"minisign", "-G", "-f", "-W", "-p", k.pub.string(), "-s", k.sec.string()});
  return k;
}

std::string MinisignKeys::sign(const std::filesystem::path& file, bool legacy, const std::string& trusted) const {
  std::vector<std::string> argv{"minisign", "-S", "-s", sec.string(), "-m", file.string(), "-t", trusted};
  if (legacy) argv.push_back("-l");
  run_ok(argv);
  return read_file(file.string() + ".minisig");
}

namespace {
ServiceAnswer call_service_as_shell(const shell::Service& s, const std::string& command, json args,
                                    std::vector<uint8_t> bytes, std::chrono::milliseconds timeout) {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    ServiceAnswer answer;
  };
  // Held by shared pointer because a handler may answer after the timeout, when this function has
  // already returned.
  auto st = std::make_shared<State>();
  shell::ServiceCall call;
  call.key = "plugin:" + s.name + "|" + command;
  call.service = s.name;
  call.command = command;
  call.args = std::move(args);
  call.bytes = std::move(bytes);
  call.respond = [st](bool ok, json value) {
    std::lock_guard lock(st->mu);
    // The first answer counts; later ones are dropped, including the one from the catch below if a
    // handler answers and then throws.
    if (st->done) return;
    st->done = true;
    st->answer = {ok, std::move(value)};
    st->cv.notify_all();
  };
  auto it = s.commands.find(command);
  if (it == s.commands.end()) return {false, json("no such command")};
  try {
    it->second(call);
  } catch (const std::exception& e) {
    call.respond(false, json(e.what()));  // what the shell does with a throwing handler
  }
  std::unique_lock lock(st->mu);
  // A handler that answered before returning has already set done, so the wait ends at once.
  if (!st->cv.wait_for(lock, timeout, [&] { return st->done; })) return {false, json("timed out")};
  return st->answer;
}
}  // namespace

ServiceAnswer call_service(const shell::Service& s, const std::string& command, json args,
                           std::chrono::milliseconds timeout) {
  return call_service_as_shell(s, command, std::move(args), {}, timeout);
}

ServiceAnswer call_service_with_bytes(const shell::Service& s, const std::string& command, json args,
                                      std::vector<uint8_t> bytes) {
  return call_service_as_shell(s, command, std::move(args), std::move(bytes), std::chrono::seconds(30));
}

}  // namespace kestro::testing
