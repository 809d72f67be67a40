#pragma once
// Bytes the page hands to the native side outside the call messages (a print PDF it built, a
// request body): the page posts them raw, in pieces, to the shell's internal endpoint, which keeps
// them in an unnamed temporary file under a handle of the window that posted them. A command of
// that window then takes them once by the handle. Handles are bounded in number per window, in
// size, and in life: one not heard from for a while is let go with its file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestro::ipc {

// A refusal of the store; what() is the English text the shell answers with.
struct BodyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct BodyLimits {
  uint64_t max_body = (1ull << 30) + (1ull << 20);  // a 1 GiB file and room for an envelope
  uint64_t max_total = 3ull << 30;                  // every handle's announced bytes together
  size_t max_per_window = 16;
  std::chrono::milliseconds idle{2 * 60 * 1000};
};

class BodyStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // open_file answers a fresh descriptor for the bytes (-1: none could be made).
  explicit BodyStore(BodyLimits limits = {}, std::function<int()> open_file = {}, Clock clock = {});
  ~BodyStore();
  BodyStore(const BodyStore&) = delete;
  BodyStore& operator=(const BodyStore&) = delete;

  // The store the shell's endpoint fills and the commands take from.
  static BodyStore& global();

  // A new handle of `window` for `size` bytes. Throws BodyError.
  std::string open(const std::string& window, uint64_t size);
  // Appends the next piece; answers the bytes received so far. Throws BodyError (unknown or
  // expired handle, another window's, more than announced, a write that failed: the handle is
  // let go then).
  uint64_t append(std::string_view handle, const std::string& window, const void* data, size_t size);

  // The whole body, taken once: its file (read from offset 0; the caller closes it) and size.
  struct Taken {
    int fd = -1;
    uint64_t size = 0;
  };
  Taken take(std::string_view handle, const std::string& window);

  // Lets go of a handle of the window (unknown ones are ignored).
  void drop(std::string_view handle, const std::string& window);
  // Lets go of every handle of a window (it closed).
  void drop_window(const std::string& window);
  // Lets go of the handles idle past the bound; answers how many went.
  size_t sweep();
  size_t count() const;
  const BodyLimits& limits() const { return limits_; }

  // A handle as the store makes them: 32 lower-case hexadecimal digits.
  static bool valid_handle(std::string_view handle);

 private:
  struct Entry {
    std::string window;
    uint64_t size = 0, received = 0;
    int fd = -1;
    std::chrono::steady_clock::time_point touched;
  };
  Entry& find(std::string_view handle, const std::string& window);     // under mu_
  void erase(std::map<std::string, Entry, std::less<>>::iterator it);  // under mu_
  size_t sweep_locked();

  BodyLimits limits_;
  std::function<int()> open_file_;
  Clock clock_;
  mutable std::mutex mu_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace kestro::ipc
