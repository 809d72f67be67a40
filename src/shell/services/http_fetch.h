#pragma once
// Pieces of the HTTP service that need no window: the URL scopes of the shell's services and the
// pipe that carries a response body from the transfer thread to the page's reader. (Cookies: the
// client's cookie store, http/cookies.h, kept in ".cookies" of the application cache folder.)
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "shell/body_route.h"

namespace kestro::shell::services {

// The checks of the permission set's URL lists. Start-up wires the permission set's checks;
// until then HTTP fetch uses the build's fetch patterns and no link may be opened.
using UrlCheck = std::function<bool(const std::string& url)>;
void set_url_scopes(UrlCheck fetch, UrlCheck link);
bool fetch_url_in_scope(const std::string& url);
bool link_url_in_scope(const std::string& url);
std::string scope_refusal(const std::string& url);  // "url not allowed on the configured scope: {url}"

// How long a request made ready by the HTTP service may wait unsent and untouched before it is
// ended and its files are closed (five minutes unless a test build sets it).
void set_unsent_request_bound(std::chrono::milliseconds bound);

// A piece of the page's body handed to a request's bodyUrl (its path under app://localhost) as a
// sealed file of `size` bytes, appended to what came before (the request keeps a copy of the
// descriptor; the transfer reads the file): status 200 and an empty text, or the refusal (404 no
// such request, 409 the request takes no body now, 413 more than announced, 500 the file could
// not be kept). UI thread.
BytesAnswer take_request_bytes(std::string_view path, int fd, uint64_t size);

// A bounded byte queue between one writer (the transfer) and one reader (the page's body
// stream). The writer blocks while `capacity` bytes wait; it gives up when the reader goes away,
// when the pipe is cancelled, or when no reader has come within attach_timeout.
class BodyPipe {
 public:
  explicit BodyPipe(size_t capacity = 4 << 20, std::chrono::milliseconds attach_timeout = std::chrono::seconds(60));
  bool write(const char* data, size_t size);
  void finish(std::optional<std::string> error = std::nullopt);  // end of the body, or its failure
  void cancel();

  void attach();
  // Reads up to size bytes: > 0 bytes read, 0 at the end, -1 on failure (error filled). Waits in
  // short steps and gives up (-1) when stop() turns true.
  long read(char* buf, size_t size, std::string& error, const std::function<bool()>& stop);
  void close_reader();
  bool attached();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> chunks_;
  size_t front_offset_ = 0, buffered_ = 0, capacity_;
  std::chrono::milliseconds attach_timeout_;
  bool attached_ = false, done_ = false, cancelled_ = false, reader_gone_ = false;
  std::optional<std::string> error_;
};

}  // namespace kestro::shell::services
