#include "base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kestro::base {
namespace {

// A line of standard output longer than this stops the line hand-over (the output is
// still drained); no tool the application runs writes such lines.
constexpr std::size_t kMaxLine = 1024 * 1024;

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t a;
  SpawnActions() { posix_spawn_file_actions_init(&a); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&a); }
};

struct SpawnAttr {
  posix_spawnattr_t a;
  SpawnAttr() { posix_spawnattr_init(&a); }
  ~SpawnAttr() { posix_spawnattr_destroy(&a); }
};

// Keeps the last `keep` bytes of what it is fed. The buffer may grow to twice that between
// trims so the work stays linear in the output size; trim_tail() settles it at the end.
void append_tail(std::string& buf, const char* data, std::size_t n, std::size_t keep, bool& truncated) {
  buf.append(data, n);
  if (buf.size() > 2 * keep + 1) {
    buf.erase(0, buf.size() - keep);
    truncated = true;
  }
}

void trim_tail(std::string& buf, std::size_t keep, bool& truncated) {
  if (buf.size() > keep) {
    buf.erase(0, buf.size() - keep);
    truncated = true;
  }
}

class LineSplitter {
 public:
  explicit LineSplitter(const std::function<bool(std::string_view)>& cb) : cb_(cb) {}
  void feed(const char* data, std::size_t n) {
    if (stopped_) return;
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (data[i] != '\n') continue;
      if (pending_.empty()) {
        deliver(std::string_view(data + start, i - start));
      } else {
        pending_.append(data + start, i - start);
        deliver(pending_);
        pending_.clear();
      }
      if (stopped_) return;
      start = i + 1;
    }
    pending_.append(data + start, n - start);
    if (pending_.size() > kMaxLine) {
      stopped_ = true;
      pending_.clear();
    }
  }
  void finish() {
    if (!stopped_ && !pending_.empty()) deliver(pending_);
    pending_.clear();
  }

 private:
  void deliver(std::string_view line) {
    if (!cb_(line)) stopped_ = true;
  }
  const std::function<bool(std::string_view)>& cb_;
  std::string pending_;
  bool stopped_ = false;
};

}  // namespace

ChildResult run_child(const std::string& program, const std::vector<std::string>& args, const ChildOptions& options) {
  ChildResult r;
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    r.spawn_error = errno;
    return r;
  }
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    r.spawn_error = errno;
    return r;
  }
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  SpawnActions actions;
  posix_spawn_file_actions_addopen(&actions.a, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.a, out_write.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions.a, err_write.fd, STDERR_FILENO);

  // The child starts with default signal dispositions and an empty mask, whatever the
  // calling thread has blocked or ignored.
  SpawnAttr attr;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr.a, &none);
  posix_spawnattr_setsigdefault(&attr.a, &all);
  posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const bool by_path = program.find('/') != std::string::npos;
  const int rc = by_path ? posix_spawn(&pid, program.c_str(), &actions.a, &attr.a, argv.data(), environ)
                         : posix_spawnp(&pid, program.c_str(), &actions.a, &attr.a, argv.data(), environ);
  out_write.reset();
  err_write.reset();
  if (rc != 0) {
    r.spawn_error = rc;
    return r;
  }
  r.started = true;

  LineSplitter lines(options.on_stdout_line);
  std::array<char, 8192> buf;
  pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // cannot watch the pipes any more: stop reading and wait for the child
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        // End of stream or a read error: this pipe is done.
        if (i == 0)
          out_read.reset();
        else
          err_read.reset();
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      const auto len = static_cast<std::size_t>(got);
      if (i == 0) {
        if (options.on_stdout_line)
          lines.feed(buf.data(), len);
        else
          r.out.append(buf.data(), len);
      } else {
        append_tail(r.err, buf.data(), len, options.stderr_keep, r.err_truncated);
      }
    }
  }
  if (options.on_stdout_line) lines.finish();
  trim_tail(r.err, options.stderr_keep, r.err_truncated);
  // Close our ends before waiting, so a child still writing gets EPIPE instead of blocking.
  out_read.reset();
  err_read.reset();

  int status = 0;
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, 0);
    if (w == pid) break;
    if (w < 0 && errno == EINTR) continue;
    r.wait_error = errno;
    return r;
  }
  r.waited = true;
  if (WIFEXITED(status)) {
    r.exited = true;
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.term_signal = WTERMSIG(status);
  }
  return r;
}

}  // namespace kestro::base
