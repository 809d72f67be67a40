#pragma once
// What the download commands share: the allow-list of download hosts, the URL check, the
// client every download command builds for itself (redirects followed by hand, each hop
// checked against the allow-list) and the whole-file GET with three attempts and a size cap.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_settings.h"
#include "http/http_client.h"
#include "http/url.h"

namespace kestro::downloads {

struct DownloadHosts {
  std::vector<std::string> with_self;  // allowed themselves and with any sub-domain
  std::vector<std::string> sub_only;   // allowed only through a sub-domain
  // Exact origins ("http://127.0.0.1:47805") also allowed: the loopback fakes of a development
  // build, the same origins its page policy and fetch scope admit. Empty in a production build.
  std::vector<std::string> origins;
  static DownloadHosts from_build_settings();
};

// Settings of the download commands. The shipped values come from the build; tests swap
// them with ScopedDownloadSettings (shorter pauses, smaller caps, the test CA, host mapping).
struct DownloadSettings {
  DownloadHosts hosts = DownloadHosts::from_build_settings();
  std::chrono::milliseconds connect_timeout{20'000};
  std::chrono::milliseconds total_timeout{900'000};
  size_t max_redirects = 4;
  int attempts = 3;
  std::chrono::milliseconds retry_pause{600};   // before attempt n: (n - 1) x this
  uint64_t max_file_bytes = uint64_t(1) << 30;  // whole-file downloads (1 GiB)
  uint64_t max_preview_bytes = 200ull << 20;    // preview images (200 MiB)
  std::chrono::milliseconds preview_progress_interval{100};
  // Client settings for tests: further trusted roots and host mapping.
  // (A build for the loopback fakes trusts their CA by default.)
  std::filesystem::path extra_ca_file = settings::fakes_ca_file();
  std::vector<std::string> resolve;
};

// The settings in force (a snapshot: a later swap does not change it).
std::shared_ptr<const DownloadSettings> download_settings();

class ScopedDownloadSettings {
 public:
  explicit ScopedDownloadSettings(DownloadSettings s);
  ~ScopedDownloadSettings();
  ScopedDownloadSettings(const ScopedDownloadSettings&) = delete;
  ScopedDownloadSettings& operator=(const ScopedDownloadSettings&) = delete;

 private:
  std::shared_ptr<const DownloadSettings> previous_;
};

// The client of every download command. Throws HttpClientBuildError.
std::shared_ptr<http::HttpClient> build_download_client();
// Follow (nullopt) or refuse with the reason.
std::optional<std::string> download_redirect_policy(const std::vector<std::string>& visited, const std::string& next);
bool is_allowed_download_host(const http::Url& url);
bool is_allowed_download_host(const http::Url& url, const DownloadHosts& hosts);
// The parsed URL, or CommandError "URL de download inválida." /
// "O domínio informado não é permitido para download.".
http::Url check_download_url(std::string_view text);

// A file's bytes in one contiguous block mapped straight from the system (not from the heap):
// a freed photo gives its memory back at once, so downloads running on many threads do not
// leave freed blocks behind in per-thread heaps.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& o) noexcept;
  ByteBuffer& operator=(ByteBuffer&& o) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  void reserve(size_t capacity);  // throws std::bad_alloc
  void append(const char* data, size_t size);
  size_t size() const { return size_; }
  const char* data() const { return data_; }
  std::string_view view() const { return {data_ ? data_ : "", size_}; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Where the bytes of a download go. start() opens each attempt's body (what an earlier attempt
// wrote is dropped) with its announced length, when there is one; start or write answering
// false stops the download for good, with failure() as the user's message.
class DownloadSink {
 public:
  virtual ~DownloadSink() = default;
  virtual bool start(std::optional<uint64_t> length) = 0;
  virtual bool write(const char* data, size_t size) = 0;
  virtual std::string failure() const = 0;
};

// GET of a whole file into sink with up to three attempts. Throws CommandError with the
// message for the user. A set cancel flag ends it early (the caller has given up on it).
void fetch_into(const http::HttpClient& client, const std::string& url, const std::string& label, DownloadSink& sink,
                const std::atomic<bool>* cancel = nullptr);

// The same into memory.
ByteBuffer fetch_with_retries(const http::HttpClient& client, const std::string& url, const std::string& label,
                              const std::atomic<bool>* cancel = nullptr);

}  // namespace kestro::downloads
