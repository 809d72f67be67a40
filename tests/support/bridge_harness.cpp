/*
 * Turns the bridge's callback-style commands into blocking calls for tests, and manages temporary
 * folders. The three call functions differ only in how they fill the command's body; all of them
 * end in run(), which sets the respond callback, dispatches the command and waits for the answer.
 * An unknown name and a timeout come back as failed results, not as exceptions.
 */
#include "support/bridge_harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace kestro::testing {

bool FakeWindow::deliver_channel(uint32_t id, const json& record) {
  // Records may arrive from a command's worker thread while the test reads them, so both sides
  // take the lock.
  std::lock_guard lock(mu_);
  records_.emplace_back(id, record);
  return true;
}

std::vector<json> FakeWindow::records(uint32_t id) const {
  std::lock_guard lock(mu_);
  std::vector<json> out;
  for (const auto& [cid, r] : records_)
    if (cid == id) out.push_back(r);
  return out;
}

namespace {
struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  int answers = 0;
  CallResult result;
};

CallResult run(const ipc::CommandTable& table, ipc::CommandCall c, std::chrono::milliseconds timeout) {
  // Shared with the callback, because an answer may come after the timeout, when run() has already
  // returned. A Waiter on the stack would be gone by then.
  auto w = std::make_shared<Waiter>();
  c.respond = [w](bool ok, json value) {
    std::lock_guard lock(w->mu);
    ++w->answers;
    w->result.ok = ok;
    w->result.value = std::move(value);
    w->done = true;
    w->cv.notify_all();
  };
  // Copied first, since c is moved into the dispatch and the name is still needed for the
  // not-found message.
  const std::string name = c.name;
  if (!ipc::dispatch_command(table, std::move(c))) {
    CallResult r;
    r.handled = false;
    r.ok = false;
    r.value = ipc::not_found_message(name);
    return r;
  }
  std::unique_lock lock(w->mu);
  // The predicate covers an answer given before the wait begins, as well as spurious wake-ups.
  if (!w->cv.wait_for(lock, timeout, [&] { return w->done; })) {
    CallResult r;
    r.ok = false;
    r.value = "test harness: no answer within the timeout";
    return r;
  }
  return w->result;
}
}  // namespace

CallResult call(const ipc::CommandTable& table, const std::string& name, json args, std::shared_ptr<FakeWindow> window,
                std::chrono::milliseconds timeout) {
  ipc::CommandCall c;
  c.name = name;
  c.body = std::move(args);
  c.window = window ? window : std::make_shared<FakeWindow>();
  return run(table, std::move(c), timeout);
}

CallResult call_text(const ipc::CommandTable& table, const std::string& name, std::string_view args_json,
                     std::chrono::milliseconds timeout) {
  ipc::CallJson read = ipc::read_call_json(args_json);
  ipc::CommandCall c;
  c.name = name;
  c.body = std::move(read.value);
  c.refused = std::move(read.refused);
  c.window = std::make_shared<FakeWindow>();
  return run(table, std::move(c), timeout);
}

CallResult call_bytes(const ipc::CommandTable& table, const std::string& name, std::vector<uint8_t> bytes) {
  ipc::CommandCall c;
  c.name = name;
  c.body = std::move(bytes);
  c.window = std::make_shared<FakeWindow>();
  return run(table, std::move(c), std::chrono::seconds(30));
}

TempDir::TempDir(bool as_home) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestro-test-XXXXXX").string();
  char* p = mkdtemp(tmpl.data());
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
  if (as_home) {
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
      const char* old = std::getenv(var);
      // The "\x01" text marks a variable that was not set, so the destructor can unset it instead
      // of leaving it empty.
      saved_env_.emplace_back(var, old ? old : std::string("\x01"));
    }
    setenv("HOME", path_.c_str(), 1);
    setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (path_ + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
  }
}

TempDir::~TempDir() {
  for (const auto& [var, old] : saved_env_) {
    if (old == "\x01")
      unsetenv(var.c_str());
    else
      setenv(var.c_str(), old.c_str(), 1);
  }
  std::error_code ec;
  // The error_code overload does not throw for filesystem errors, which matters in a destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kestro::testing
