/*
 * Runs tasks on detached threads: workers that share one queue, blocking threads that share
 * another, and a timer thread that only moves due tasks into the worker queue. Each of the three
 * groups has its own mutex and condition variable, and tasks run with none of these locks held, so
 * a task may submit more work. The single Runtime is never freed, which keeps the threads' pointer
 * to Impl valid. The UI poster is separate global state under its own mutex.
 */
#include "runtime/runtime.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kestro::runtime {
namespace {

constexpr int kPoolNice = 5;

// Runs a task and keeps every exception inside the thread.
void run_guarded(Task& t) {
  // An exception that left a thread's function would call std::terminate; logging it here lets the
  // loop go on to its next task.
  try {
    t();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[runtime] tarefa terminou com erro: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[runtime] tarefa terminou com erro desconhecido\n");
  }
}

void name_thread(const char* name) {
  // Linux takes at most 15 characters here, exactly the length of "kestro-blocking"; a longer name
  // would be refused and the result is not checked.
  pthread_setname_np(pthread_self(), name);
}

// Pool threads run below the UI thread's priority: however many bodies decode at once, the
// main loop (windows, replies, input) is scheduled first. Linux keeps a nice value per thread.
void below_ui_thread() {
  // -1 is a legitimate nice value, so only errno, cleared beforehand, tells a failure from a
  // result.
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  // The step is relative to the value the thread inherited: 0 becomes 5, while 17 stops at 19, the
  // weakest priority.
  if (errno == 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::min(now + kPoolNice, 19));
}

}  // namespace

struct Runtime::Impl {
  // worker pool
  std::mutex wmu;
  std::condition_variable wcv;
  std::deque<Task> wqueue;
  std::vector<std::thread> workers;

  // blocking pool
  std::mutex bmu;
  std::condition_variable bcv;
  std::deque<Task> bqueue;
  // Both counters are guarded by bmu. bthreads includes threads that were just created and have
  // not reached their loop yet; bidle counts those waiting for a task.
  size_t bthreads = 0;
  size_t bidle = 0;
  static constexpr size_t kMaxBlocking = 512;
  static constexpr auto kKeepAlive = std::chrono::seconds(10);

  // timers
  std::mutex tmu;
  std::condition_variable tcv;
  // Ordered by due time, so begin() is the next to fire; equal times keep their order of
  // insertion.
  std::multimap<std::chrono::steady_clock::time_point, std::pair<uint64_t, Task>> timers;
  uint64_t next_timer = 1;
  std::thread timer_thread;

  Impl() {
    // hardware_concurrency may return 0 when the count is unknown; the minimum of two covers that
    // as well.
    unsigned n = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      workers.emplace_back([this] { worker_loop(); });
      // Once detached, the vector's elements no longer refer to threads; only its size is still
      // used, by worker_count.
      workers.back().detach();
    }
    timer_thread = std::thread([this] { timer_loop(); });
    timer_thread.detach();
  }

  void worker_loop() {
    name_thread("kestro-worker");
    below_ui_thread();
    for (;;) {
      Task t;
      {
        std::unique_lock lock(wmu);
        wcv.wait(lock, [&] { return !wqueue.empty(); });
        t = std::move(wqueue.front());
        wqueue.pop_front();
      }
      run_guarded(t);
    }
  }

  void blocking_loop() {
    name_thread("kestro-blocking");
    below_ui_thread();
    std::unique_lock lock(bmu);
    for (;;) {
      ++bidle;
      // The result is the predicate's value, so a task that arrives just as the wait times out is
      // still taken. The lock is held from here through the counter updates, so spawn_blocking
      // sees counts that match the queue.
      const bool got = bcv.wait_for(lock, kKeepAlive, [&] { return !bqueue.empty(); });
      --bidle;
      if (!got) {
        --bthreads;
        return;
      }
      Task t = std::move(bqueue.front());
      bqueue.pop_front();
      lock.unlock();
      run_guarded(t);
      lock.lock();
    }
  }

  void spawn_blocking(Task t) {
    std::unique_lock lock(bmu);
    bqueue.push_back(std::move(t));
    // Grow whenever no idle thread can take the task (bounded only by kMaxBlocking).
    if (bidle < bqueue.size() && bthreads < kMaxBlocking) {
      ++bthreads;
      std::thread([this] { blocking_loop(); }).detach();
    } else {
      bcv.notify_one();
    }
  }

  void timer_loop() {
    name_thread("kestro-timer");
    std::unique_lock lock(tmu);
    for (;;) {
      if (timers.empty()) {
        tcv.wait(lock);
        continue;
      }
      auto it = timers.begin();
      if (std::chrono::steady_clock::now() < it->first) {
        tcv.wait_until(lock, it->first);
        continue;  // re-examine: a nearer timer may have arrived, or this one was cancelled
      }
      // From here on cancel_timer no longer finds the id, although the task has yet to run. tmu is
      // released before wmu is taken, so the two are never held together.
      Task t = std::move(it->second.second);
      timers.erase(it);
      lock.unlock();
      {
        std::lock_guard wl(wmu);
        wqueue.push_back(std::move(t));
      }
      wcv.notify_one();
      lock.lock();
    }
  }
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}

Runtime& Runtime::get() {
  // Function-local static: initialised exactly once even under concurrent first calls.
  static Runtime* rt = new Runtime();  // never destroyed: detached threads use it until exit
  return *rt;
}

void Runtime::spawn(Task task) {
  {
    std::lock_guard lock(impl_->wmu);
    impl_->wqueue.push_back(std::move(task));
  }
  impl_->wcv.notify_one();
}

void Runtime::spawn_blocking(Task task) {
  impl_->spawn_blocking(std::move(task));
}

uint64_t Runtime::after(std::chrono::milliseconds delay, Task task) {
  std::lock_guard lock(impl_->tmu);
  const uint64_t id = impl_->next_timer++;
  impl_->timers.emplace(std::chrono::steady_clock::now() + delay, std::make_pair(id, std::move(task)));
  // The new timer may be due before the one the timer thread is sleeping on, so it must wake and
  // look again.
  impl_->tcv.notify_one();
  return id;
}

bool Runtime::cancel_timer(uint64_t id) {
  std::lock_guard lock(impl_->tmu);
  // The map is ordered by time, so an id needs a linear search. Erasing destroys the task's
  // captures under tmu; their destructors must not call after or cancel_timer.
  for (auto it = impl_->timers.begin(); it != impl_->timers.end(); ++it) {
    if (it->second.first == id) {
      impl_->timers.erase(it);
      return true;
    }
  }
  return false;
}

size_t Runtime::worker_count() const {
  return impl_->workers.size();
}

size_t Runtime::blocking_threads() const {
  std::lock_guard lock(impl_->bmu);
  return impl_->bthreads;
}

namespace {
std::mutex g_poster_mu;
std::function<void(Task)> g_poster;
}  // namespace

void set_ui_poster(std::function<void(Task)> poster) {
  std::lock_guard lock(g_poster_mu);
  g_poster = std::move(poster);
}

void post_to_ui(Task task) {
  std::function<void(Task)> poster;
  {
    std::lock_guard lock(g_poster_mu);
    // The copy is called outside the lock, so a poster may itself post or install another poster;
    // a replaced poster can still receive a call already under way.
    poster = g_poster;
  }
  if (poster) {
    poster(std::move(task));
  } else {
    run_guarded(task);
  }
}

void end_process(int code) {
  std::fflush(nullptr);
  std::quick_exit(code);
}

}  // namespace kestro::runtime
