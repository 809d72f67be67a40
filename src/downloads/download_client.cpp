/*
 * Fetches whole files over HTTP from an allow-list of hosts, with retries and a size cap, into a
 * sink or into memory. The settings sit in one shared slot guarded by a mutex; readers take a
 * shared_ptr snapshot and then work without the lock. A fetch checks its first URL before any
 * request and hands download_redirect_policy to the client for the hops after it. Callbacks on
 * head and data feed the sink and note in flags why they stopped, and the retry loop reads those
 * flags to choose between throwing, trying again and returning.
 */
#include "downloads/download_client.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "base/big_buffer.h"
#include "base/build_settings.h"
#include "base/text_utils.h"
#include "base/error.h"

namespace kestro::downloads {
namespace {

// Domains of a setting list in lower case without leading dots.
std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> out;
  for (const std::string& item : base::split_setting_list(list)) {
    std::string s = base::to_lower_ascii(item);
    // An item made only of dots has no other character, so erase clears it all and the next line
    // drops it. The dots must go because ends_with_dot_domain looks for the separating dot itself.
    s.erase(0, s.find_first_not_of('.'));
    if (!s.empty()) out.push_back(std::move(s));
  }
  return out;
}

std::mutex g_mu;
// Hands out a reference to the shared slot, so callers must hold g_mu for as long as they use it.
// The default settings are built on the first call.
std::shared_ptr<const DownloadSettings>& current_slot() {
  static std::shared_ptr<const DownloadSettings> current = std::make_shared<DownloadSettings>();
  return current;
}

std::shared_ptr<const DownloadSettings> current_settings() {
  std::lock_guard lk(g_mu);
  return current_slot();
}

bool ends_with_dot_domain(std::string_view host, std::string_view domain) {
  // The size test comes first and keeps the subtractions from wrapping. For "example.com",
  // "cdn.example.com" has a dot at index 3 and matches; "badexample.com" has 'd' at index 2 and
  // doesn't.
  return host.size() > domain.size() + 1 && host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

DownloadHosts DownloadHosts::from_build_settings() {
  // Origins skip the lower-casing and dot removal of split_list, as they are compared whole with
  // what origin_of answers.
  return DownloadHosts{split_list(settings::kDownloadHostsWithSelf), split_list(settings::kDownloadHostsSubOnly),
                       base::split_setting_list(settings::kLoopbackFakeOrigins)};
}

std::shared_ptr<const DownloadSettings> download_settings() {
  return current_settings();
}

// Scopes may nest, but must end in reverse order, because each one puts back the settings it
// found. Snapshots taken earlier stay alive through their own shared_ptr.
ScopedDownloadSettings::ScopedDownloadSettings(DownloadSettings s) {
  std::lock_guard lk(g_mu);
  previous_ = current_slot();
  current_slot() = std::make_shared<const DownloadSettings>(std::move(s));
}

ScopedDownloadSettings::~ScopedDownloadSettings() {
  std::lock_guard lk(g_mu);
  current_slot() = previous_;
}

bool is_allowed_download_host(const http::Url& url, const DownloadHosts& hosts) {
  if (!hosts.origins.empty() && url.has_host && url.username.empty() && url.password.empty()) {
    const auto origin = http::origin_of(url.href());
    if (origin && std::find(hosts.origins.begin(), hosts.origins.end(), *origin) != hosts.origins.end()) return true;
  }
  if (url.scheme != "https") return false;
  if (!url.has_host || url.host.empty()) return false;
  if (url.host_is_ip) return false;
  std::string host;
  for (char c : url.host) host += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const auto& d : hosts.with_self)
    if (host == d || ends_with_dot_domain(host, d)) return true;
  // A sub_only domain is refused when it is the host itself: the match needs a label in front of
  // it.
  for (const auto& d : hosts.sub_only)
    if (ends_with_dot_domain(host, d)) return true;
  return false;
}

bool is_allowed_download_host(const http::Url& url) {
  return is_allowed_download_host(url, current_settings()->hosts);
}

http::Url check_download_url(std::string_view text) {
  auto url = http::parse_url(text);
  if (!url) throw CommandError("URL de download inválida.");
  if (!is_allowed_download_host(*url)) throw CommandError("O domínio informado não é permitido para download.");
  return *url;
}

std::optional<std::string> download_redirect_policy(const std::vector<std::string>& visited, const std::string& next) {
  // With the default limit of 4, a visited list of four entries passes and one of five is refused.
  // The limit and hosts are read from the settings in force at each hop, not from a snapshot held
  // by the fetch.
  if (visited.size() > current_settings()->max_redirects) return std::string("redirecionamentos demais");
  auto url = http::parse_url(next);
  if (url && is_allowed_download_host(*url)) return std::nullopt;
  return std::string("redirecionamento para domínio não permitido");
}

// The values are copied out of the settings here, so a ScopedDownloadSettings has to be in place
// before the client is built to affect its timeouts, CA file or host mapping.
std::shared_ptr<http::HttpClient> build_download_client() {
  auto s = current_settings();
  http::ClientOptions o;
  o.connect_timeout = s->connect_timeout;
  o.total_timeout = s->total_timeout;
  o.extra_ca_file = s->extra_ca_file;
  o.resolve = s->resolve;
  return http::HttpClient::create(std::move(o));
}

ByteBuffer::~ByteBuffer() {
  // Takes the capacity, not the size, since that is the length of the block.
  unmap_big(data_, capacity_);
}

ByteBuffer::ByteBuffer(ByteBuffer&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
  // The source must let go of the block, or both destructors would unmap it.
  o.data_ = nullptr;
  o.size_ = o.capacity_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& o) noexcept {
  // Without this test, self-assignment would unmap the block and then lose the pointer to it.
  if (this != &o) {
    unmap_big(data_, capacity_);
    data_ = o.data_;
    size_ = o.size_;
    capacity_ = o.capacity_;
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  return *this;
}

void ByteBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  const size_t page = 4096;
  // Rounds up to whole pages: 5000 becomes 8192. The block may move, so pointers and views taken
  // from data() or view() don't outlast a reserve or append that grows it. If remap_big throws,
  // the members keep their old values.
  capacity = (capacity + page - 1) / page * page;
  data_ = static_cast<char*>(remap_big(data_, capacity_, capacity));
  capacity_ = capacity;
}

void ByteBuffer::append(const char* data, size_t size) {
  if (size == 0) return;
  // Grows to at least 64 KiB and then at least doubles, so many small appends cause few remaps. A
  // first append of 100 bytes gets 65536 bytes of room, and outgrowing that by one byte gets
  // 131072.
  if (size_ + size > capacity_) reserve(std::max<size_t>(size_ + size, std::max<size_t>(capacity_ * 2, 64 * 1024)));
  std::memcpy(data_ + size_, data, size);
  size_ += size;
}

void fetch_into(const http::HttpClient& client, const std::string& url_text, const std::string& label,
                DownloadSink& sink, const std::atomic<bool>* cancel) {
  const http::Url url = check_download_url(url_text);
  const auto s = current_settings();
  const uint64_t cap = s->max_file_bytes;
  std::string last_error;
  for (int n = 1; n <= s->attempts; ++n) {
    if (n >= 2) {
      // The pause, cut short when the caller gives up.
      auto until = std::chrono::steady_clock::now() + (n - 1) * s->retry_pause;
      while (std::chrono::steady_clock::now() < until) {
        if (cancel && cancel->load()) throw CommandError(last_error);
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
      }
    }
    // Declared inside the loop so that each attempt starts clean. A callback can only answer false
    // to stop; these flags tell the code after the request why it did.
    bool announced_too_large = false;
    bool streamed_too_large = false;
    bool sink_failed = false;
    bool redirecting = false;
    int refused_status = 0;
    uint64_t received = 0;
    http::Request req = http::Request::get(url.href());
    req.cancel = cancel;
    req.on_data = [&](const char* data, size_t size) {
      if (redirecting) return true;  // a redirect's own body
      // Tested before the write, so the sink gets no byte beyond the cap, even when no length was
      // announced. A body of exactly cap bytes passes.
      if (received + size > cap) {
        streamed_too_large = true;
        return false;
      }
      received += size;
      if (!sink.write(data, size)) {
        sink_failed = true;
        return false;
      }
      return true;
    };
    req.on_head = [&](const http::Response& head) {
      // Set anew by each head, so a final response after a redirect clears it and its body reaches
      // the sink.
      redirecting = head.is_redirect();
      if (redirecting) return true;
      if (head.status < 200 || head.status > 299) {
        refused_status = head.status;  // no need for the body
        return false;
      }
      auto len = head.content_length();
      if (len && *len > cap) {
        announced_too_large = true;
        return false;
      }
      // Reached only once status and announced length are accepted, so a refused response doesn't
      // make the sink drop or open anything.
      if (!sink.start(len)) {
        sink_failed = true;
        return false;
      }
      return true;
    };
    http::HttpResult res = client.send_following(req, download_redirect_policy);
    // These outcomes are checked before res.error and end the fetch at once: another attempt would
    // meet the same sink or the same oversized file.
    if (sink_failed) throw CommandError(sink.failure());
    if (announced_too_large || streamed_too_large)
      throw CommandError("Arquivo " + label + " excede o limite permitido.");
    // 0 means there is no usable status and leaves the case to res.error. A 404 throws straight
    // away, while a 503 is remembered and tried again.
    const int status = refused_status ? refused_status : (res.ok() ? res.response.status : 0);
    if (status && (status < 200 || status > 299)) {
      std::string msg = "HTTP " + std::to_string(status) + " ao baixar " + label;
      if (status < 500) throw CommandError(msg);
      last_error = std::move(msg);
      continue;
    }
    if (res.error) {
      const http::HttpError& e = *res.error;
      // An error before any head, or one marked as a redirect's, is reported as a failure to
      // connect; one after the head as a failure to download.
      if (!e.head_received || e.redirect)
        last_error = "Falha ao conectar (" + label + "): " + e.text();
      else
        last_error = "Falha ao baixar " + label + ": " + e.text();
      // Leaves for the throw below with the message just built, skipping the next pause and
      // attempt.
      if (cancel && cancel->load()) break;
      continue;
    }
    return;
  }
  throw CommandError(last_error);
}

ByteBuffer fetch_with_retries(const http::HttpClient& client, const std::string& url, const std::string& label,
                              const std::atomic<bool>* cancel) {
  struct MemorySink : DownloadSink {
    ByteBuffer body;
    bool start(std::optional<uint64_t> length) override {
      // Frees what a failed attempt left before room for the new body is reserved. The announced
      // length was already held against the cap, so it bounds this reserve.
      body = ByteBuffer();
      if (length) body.reserve(static_cast<size_t>(*length));
      return true;
    }
    bool write(const char* data, size_t size) override {
      body.append(data, size);
      return true;
    }
    std::string failure() const override { return {}; }
  } sink;
  fetch_into(client, url, label, sink, cancel);
  // The move must be spelled out: a member of a local is not moved implicitly, and ByteBuffer
  // can't be copied.
  return std::move(sink.body);
}

}  // namespace kestro::downloads
