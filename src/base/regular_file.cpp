/*
 * Reads files and replaces them by name. An InputFile opens the name once and takes type, size and
 * data from that one descriptor. An OutputFile settles the real target through
 * check_output_target, collects the content in a new temporary file and puts it in place with
 * commit(). Both write() and commit() need the open descriptor, so commit() comes last and a
 * second call fails with EBADF.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <random>

#include "base/error.h"

namespace kestro::base {
namespace {

[[noreturn]] void fail(int err, FileError::Stage at = FileError::Stage::Other) {
  throw FileError(os_error_text(err), err, at);
}

// The folder part and the name part of a path ("." when there is no folder).
std::pair<std::string, std::string> split_path(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // With trailing slashes gone, "x/y/" gives {"x", "y"}, "/a" gives {"/", "a"} and "/" gives {"/",
  // ""}.
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return {".", trimmed};
  return {slash == 0 ? std::string("/") : trimmed.substr(0, slash), trimmed.substr(slash + 1)};
}

// The process id separates running processes and the counter separates calls and threads within
// one; the random part makes a clash with a leftover file of an earlier process unlikely.
std::string unique_suffix() {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng(std::random_device{}() ^
                                   static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" + std::to_string(rng() % 1000000007ull);
}

}  // namespace

void check_path_text(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) throw FileError(kPathHasNul, EINVAL, FileError::Stage::Open);
}

std::string printable_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

InputFile::InputFile(const std::string& path) {
  check_path_text(path);
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    // Built before the stat() below, which may overwrite errno.
    FileError e(os_error_text(errno), errno, FileError::Stage::Open);
    struct stat st;
    e.has_metadata = ::stat(path.c_str(), &st) == 0;
    throw e;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    // Saved first because close() may change errno. The descriptor is closed by hand since a
    // constructor that throws never reaches its destructor.
    const int e = errno;
    ::close(fd_);
    fd_ = -1;
    fail(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    if (S_ISDIR(st.st_mode)) fail(EISDIR, FileError::Stage::Type);
    throw FileError(kNotRegularFile, 0, FileError::Stage::Type);
  }
  size_ = static_cast<uint64_t>(st.st_size);
  // Regular files ignore O_NONBLOCK; clear it anyway so readers see ordinary blocking reads.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InputFile::proc_path() const {
  return "/proc/self/fd/" + std::to_string(fd_);
}

namespace {

template <class Buffer>
std::optional<Buffer> read_to_end(int fd, uint64_t expected, uint64_t limit) {
  Buffer data;
  // The spare byte lets a file of unchanged size reach its end without growing the buffer: 10
  // expected bytes give 11, one read fills 10 and the next returns 0.
  data.resize(static_cast<size_t>(std::min<uint64_t>(expected, limit) + 1));
  size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (used > limit) return std::nullopt;
      // Doubles up to limit + 1 bytes, the one extra byte being the proof that the file is too
      // long: with a limit of 100, a buffer of 11 grows to 22, 44, 88 and then 101.
      data.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(data.size()) * 2, limit + 1)));
    }
    const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > limit) return std::nullopt;
  data.resize(used);
  return data;
}

}  // namespace

// Reading moves the descriptor's position, so a second call after a complete read gives an empty
// string, not the content again.
std::optional<std::string> InputFile::read_all(uint64_t limit) {
  return read_to_end<std::string>(fd_, size_, limit);
}

std::optional<std::vector<uint8_t>> InputFile::read_all_bytes(uint64_t limit) {
  return read_to_end<std::vector<uint8_t>>(fd_, size_, limit);
}

OutputTarget check_output_target(const std::string& target) {
  check_path_text(target);
  // Refused here because lstat() would fail on an empty name and the code below would take it for
  // a file yet to be made.
  if (target.empty()) fail(ENOENT, FileError::Stage::Type);
  OutputTarget out{target, std::nullopt};
  struct stat st;
  // Nothing stands under that name (or its folder cannot be reached): the write itself then
  // fails or succeeds with the system's own answer.
  if (::lstat(target.c_str(), &st) != 0) return out;
  if (S_ISLNK(st.st_mode)) {
    struct stat to;
    if (::stat(target.c_str(), &to) != 0) return out;  // a dangling link is replaced by the new file
    // From here on the checks judge what the link leads to, not the link.
    st = to;
    if (S_ISREG(st.st_mode)) {
      // Written through the link: the new content replaces the file it points to.
      std::unique_ptr<char, decltype(&::free)> real(::realpath(target.c_str(), nullptr), &::free);
      if (!real) fail(errno, FileError::Stage::Type);
      out.path = real.get();
    }
  }
  if (S_ISDIR(st.st_mode)) fail(EISDIR, FileError::Stage::Type);
  if (!S_ISREG(st.st_mode)) throw FileError(kNotRegularFile, 0, FileError::Stage::Type);
  out.mode = st.st_mode & 07777;
  return out;
}

OutputFile::OutputFile(const std::string& target) {
  const OutputTarget checked = check_output_target(target);
  final_ = checked.path;
  const auto [folder, name] = split_path(final_);
  // For /srv/a.jpg the base is /srv/.a.jpg. Staying in the target's folder matters, as rename()
  // cannot move a file to another file system.
  const std::string base = (folder == "/" ? std::string() : folder) + "/." + (name.empty() ? "arquivo" : name);
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary_ = base + "." + unique_suffix() + ".part";
    // O_EXCL makes a taken name fail with EEXIST instead of opening that file, and the loop then
    // tries a new suffix; other errors end the attempt at once.
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0) break;
    if (errno != EEXIST) fail(errno);
  }
  if (fd_ < 0) fail(EEXIST);
  // fchmod ignores the umask, so a replaced file passes on its exact mode; a new file keeps 0666
  // less the umask, such as 0644 under 022. A failure here does not stop the write.
  if (checked.mode) ::fchmod(fd_, *checked.mode);
}

OutputFile::~OutputFile() {
  discard();
}

// Can run repeatedly, since it resets what it releases. It also removes the temporary file when
// commit() failed after closing the descriptor; once committed, that name is no longer ours to
// unlink.
void OutputFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!committed_ && !temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

void OutputFile::write(const void* data, size_t size) {
  if (fd_ < 0) fail(EBADF);
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    // The system may take fewer bytes than asked, so the loop goes on with the rest.
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void OutputFile::commit(bool sync) {
  if (fd_ < 0) fail(EBADF);
  // Comes before the rename, so that with sync set the content is on disk before the target's name
  // leads to it.
  if (sync && ::fsync(fd_) != 0) fail(errno);
  const int fd = fd_;
  // Given up before close(), because Linux releases the descriptor even when close() reports an
  // error; discard() could otherwise close a number already reused by another thread.
  fd_ = -1;
  if (::close(fd) != 0) fail(errno);
  // Replaces the target in one step: anyone opening it gets the whole old content or the whole new
  // one.
  if (::rename(temporary_.c_str(), final_.c_str()) != 0) fail(errno);
  committed_ = true;
}

// If write() or commit() throws, the destructor of out removes the temporary file.
void write_file_replacing(const std::string& target, std::string_view data) {
  OutputFile out(target);
  out.write(data);
  out.commit();
}

}  // namespace kestro::base
