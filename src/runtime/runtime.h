#pragma once
// The shared async runtime: a fixed worker pool, a blocking pool that grows on demand
// (a task waiting on other tasks never starves it), timers, and posting back to the UI thread.
// Created on first use; lives until the process ends.
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "base/error.h"

namespace kestro::runtime {

using Task = std::function<void()>;

// A job that failed with something other than a CommandError: what the command sees as a
// join error ("task panicked: <cause>").
struct JoinError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Runtime {
 public:
  static Runtime& get();  // created once, also when several threads race for it

  void spawn(Task task);           // worker pool
  void spawn_blocking(Task task);  // blocking pool (grows)
  // Runs task once after the delay on the timer thread's behalf (dispatched to a worker).
  // Returns an id for cancel_timer.
  uint64_t after(std::chrono::milliseconds delay, Task task);
  bool cancel_timer(uint64_t id);

  size_t worker_count() const;
  size_t blocking_threads() const;  // threads of the blocking pool right now

  struct Impl;

 private:
  Runtime();
  std::unique_ptr<Impl> impl_;
};

// Runs f on the blocking pool and waits for it. A CommandError thrown by f passes through
// unchanged; any other exception becomes a JoinError.
template <class F>
auto run_blocking(F&& f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  auto prom = std::make_shared<std::promise<R>>();
  auto fut = prom->get_future();
  Runtime::get().spawn_blocking([prom, fn = std::forward<F>(f)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        prom->set_value();
      } else {
        prom->set_value(fn());
      }
    } catch (...) {
      prom->set_exception(std::current_exception());
    }
  });
  try {
    return fut.get();
  } catch (const CommandError&) {
    throw;
  } catch (const std::exception& e) {
    throw JoinError(std::string("task panicked: ") + e.what());
  } catch (...) {
    throw JoinError("task panicked");
  }
}

// Posting to the UI thread. The shell installs the real poster (GLib main context); without
// one, tasks run at once on the calling thread (tests without a window).
void set_ui_poster(std::function<void(Task)> poster);
void post_to_ui(Task task);

// Ends the process once its main loop is over. Threads of the pools may still be inside a job (a
// transfer, a decode, a digest): exit-time destructors and the libraries' own clean-ups (OpenSSL
// frees its locks at exit) would run under them and crash them. So stdio is flushed and only the
// at_quick_exit handlers run (a store that must close its files registers one).
[[noreturn]] void end_process(int code);

}  // namespace kestro::runtime
