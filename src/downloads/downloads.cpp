#include "downloads/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_messages.h"
#include "base/paths.h"
#include "base/regular_file.h"
#include "downloads/download_client.h"
#include "downloads/zip_writer.h"
#include "runtime/runtime.h"

namespace kestro::downloads {
namespace {

std::string text_field(const json& v) {
  if (!v.is_string()) base::throw_invalid_type(v, "a string");
  return v.get<std::string>();
}

// One code point of valid UTF-8 at s[i]; returns its length.
size_t utf8_next(std::string_view s, size_t i, uint32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  if (len == 1) {
    cp = c;
    return 1;
  }
  cp = c & (0xff >> (len + 1));
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return len;
}

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f || cp == 0x3000;
}

std::string base_name_of(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::vector<ZipEntry> decode_zip_entries(const json& value) {
  if (!value.is_array()) base::throw_invalid_type(value, "a sequence");
  std::vector<ZipEntry> out;
  out.reserve(value.size());
  for (const json& item : value) {
    ZipEntry e;
    if (item.is_object()) {
      auto url = item.find("url");
      if (url == item.end()) throw std::runtime_error("missing field `url`");
      auto name = item.find("name");
      if (name == item.end()) throw std::runtime_error("missing field `name`");
      e.url = text_field(*url);
      e.name = text_field(*name);
    } else if (item.is_array()) {
      if (item.size() != 2)
        throw std::runtime_error("invalid length " + std::to_string(item.size()) +
                                 ", expected struct ZipEntry with 2 elements");
      e.url = text_field(item[0]);
      e.name = text_field(item[1]);
    } else {
      base::throw_invalid_type(item, "struct ZipEntry");
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string zip_entry_name(const std::string& given) {
  const std::string base = base_name_of(given);
  std::string kept;
  size_t count = 0;
  for (size_t i = 0; i < base.size() && count < 180;) {
    uint32_t cp = 0;
    size_t len = utf8_next(base, i, cp);
    const bool control = cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f);
    if (!control) {
      kept.append(base, i, len);
      ++count;
    }
    i += len;
  }
  // Blank test on a trimmed copy; the name itself keeps its blanks.
  bool all_blank = true;
  for (size_t i = 0; i < kept.size();) {
    uint32_t cp = 0;
    size_t len = utf8_next(kept, i, cp);
    if (!is_white_space(cp)) {
      all_blank = false;
      break;
    }
    i += len;
  }
  if (all_blank || kept == "." || kept == "..") return "foto.jpg";
  return kept;
}

uint64_t download_file_to(const std::string& url, const std::string& dest_path) {
  std::shared_ptr<http::HttpClient> client;
  try {
    client = build_download_client();
  } catch (const http::HttpClientBuildError& e) {
    throw CommandError(e.what());
  }
  const std::string label = base_name_of(dest_path);
  const ByteBuffer bytes = fetch_with_retries(*client, url, label);

  // Written beside the target and renamed over it: a failed write leaves the old file, and a
  // name that is not a regular file (a FIFO, a device) is never opened for writing.
  try {
    base::write_file_replacing(dest_path, std::string_view(bytes.data(), bytes.size()));
  } catch (const base::FileError& e) {
    throw CommandError("Não foi possível salvar: " + std::string(e.what()));
  }
  return bytes.size();
}

namespace {

// Buffers of the entries of one archive, handed from an entry that has been written to the next
// ones: a fresh buffer costs its pages being faulted in one at a time, every entry anew.
class BufferPool {
 public:
  explicit BufferPool(size_t capacity) : capacity_(capacity) {}
  std::string take() {
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        std::string b = std::move(free_.back());
        free_.pop_back();
        return b;
      }
    }
    std::string b;
    b.reserve(capacity_);
    return b;
  }
  void give(std::string&& b) {
    b.clear();
    std::lock_guard lock(mu_);
    free_.push_back(std::move(b));
  }

 private:
  std::mutex mu_;
  size_t capacity_;
  std::vector<std::string> free_;
};

// The bytes of one ZIP entry on their way. While the entry waits for those before it, they are
// kept: the first kHeldInMemory bytes in memory, the rest in an unnamed temporary file (gone in
// every outcome). Once the entry is first in line, what was kept is copied into the archive and
// the rest of the download goes straight there, gathered into blocks of kBlock bytes.
class EntrySink : public DownloadSink {
 public:
  static constexpr size_t kHeldInMemory = 1 << 20;
  static constexpr size_t kBlock = 1 << 20;

  // What a buffer may hold: a block, or what is kept in memory, plus one piece of the download
  // (the client hands over at most 256 KiB at a time), so it never grows.
  static constexpr size_t kBufferCapacity = std::max(kHeldInMemory, kBlock) + (512 << 10);

  EntrySink(std::filesystem::path spill_folder, std::shared_ptr<BufferPool> pool)
      : spill_folder_(std::move(spill_folder)), pool_(std::move(pool)), memory_(pool_->take()) {}
  ~EntrySink() override {
    if (spill_fd_ >= 0) ::close(spill_fd_);
    pool_->give(std::move(memory_));
  }

  bool start(std::optional<uint64_t>) override {
    std::lock_guard lock(mu_);
    memory_.clear();
    spilled_ = 0;
    spilled_crc_ = crc32_z(0L, Z_NULL, 0);
    if (zip_) {
      try {
        zip_->restart_stored();
      } catch (const ZipError& e) {
        failure_ = std::string("Erro ao gravar o ZIP: ") + e.what();
        return false;
      }
    }
    return true;
  }

  bool write(const char* data, size_t size) override {
    std::lock_guard lock(mu_);
    if (zip_) {
      memory_.append(data, size);
      return memory_.size() < kBlock || flush_locked();
    }
    if (spilled_ == 0 && memory_.size() + size <= kHeldInMemory) {
      memory_.append(data, size);
      return true;
    }
    if (spill_fd_ < 0) {
      spill_fd_ = base::open_unnamed_temp_file({spill_folder_, std::filesystem::temp_directory_path()});
      if (spill_fd_ < 0) return fail_io(errno);
    }
    if (!write_at(spill_fd_, data, size, spilled_)) return fail_io(errno);
    spilled_ += size;
    spilled_crc_ = crc32_z(spilled_crc_, reinterpret_cast<const Bytef*>(data), size);
    return true;
  }

  std::string failure() const override {
    std::lock_guard lock(mu_);
    return failure_;
  }

  // The entry is first in line: zip has its entry begun. Copies what was kept into it; later
  // bytes go there directly. Throws ZipError.
  void hand_over(ZipWriter& zip) {
    std::lock_guard lock(mu_);
    zip.append(memory_);
    memory_.clear();
    if (spilled_ > 0) zip.append_from_file(spill_fd_, 0, spilled_, static_cast<uint32_t>(spilled_crc_));
    if (spill_fd_ >= 0) {
      ::close(spill_fd_);
      spill_fd_ = -1;
    }
    spilled_ = 0;
    zip_ = &zip;
  }

  // The download has ended well: the last block goes into the archive, which is no longer
  // this entry's. Throws ZipError.
  void finish() {
    std::lock_guard lock(mu_);
    if (zip_ && !memory_.empty()) zip_->append(memory_);
    memory_.clear();
    zip_ = nullptr;
  }

  // The archive is no longer this entry's (the call is ending).
  void release() {
    std::lock_guard lock(mu_);
    zip_ = nullptr;
  }

 private:
  bool flush_locked() {
    try {
      zip_->append(memory_);
      memory_.clear();
      return true;
    } catch (const ZipError& e) {
      failure_ = std::string("Erro ao gravar o ZIP: ") + e.what();
      return false;
    }
  }

  bool fail_io(int err) {
    failure_ = "Erro ao gravar o ZIP: " + os_error_text(err);
    return false;
  }

  static bool write_at(int fd, const char* p, size_t size, uint64_t at) {
    while (size > 0) {
      const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
      at += static_cast<uint64_t>(n);
    }
    return true;
  }

  mutable std::mutex mu_;
  std::filesystem::path spill_folder_;
  std::shared_ptr<BufferPool> pool_;
  ZipWriter* zip_ = nullptr;
  std::string memory_;
  int spill_fd_ = -1;
  uint64_t spilled_ = 0;
  unsigned long spilled_crc_ = crc32_z(0L, Z_NULL, 0);
  std::string failure_;
};

}  // namespace

uint64_t download_photos_zip(const std::vector<ZipEntry>& files, const std::string& dest_path,
                             const ipc::ChannelRef& on_progress) {
  std::shared_ptr<http::HttpClient> client;
  try {
    client = build_download_client();
  } catch (const http::HttpClientBuildError& e) {
    throw CommandError(e.what());
  }
  // The archive is built in a temporary file beside destPath and takes its name at the end.
  std::optional<base::OutputFile> out;
  int fd = -1;
  try {
    out.emplace(dest_path);
    ::fchmod(out->fd(), 0644);
    fd = ::fcntl(out->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw base::FileError(os_error_text(errno), errno);
  } catch (const base::FileError& e) {
    throw CommandError("Não foi possível criar o arquivo: " + std::string(e.what()));
  }
  ZipWriter zip(fd);
  // On a failure the entries written so far stay as a readable archive under destPath.
  struct KeepOnFailure {
    ZipWriter& zip;
    base::OutputFile& out;
    bool done = false;
    ~KeepOnFailure() {
      if (done) return;
      try {
        zip.finish();
        out.commit();
      } catch (...) {
      }
    }
  } keep{zip, *out};
  const std::filesystem::path spill_folder = std::filesystem::path(dest_path).parent_path();

  // Downloads still running when the call ends are abandoned: they stop at their next chance.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  struct CancelOnExit {
    std::shared_ptr<std::atomic<bool>> flag;
    ~CancelOnExit() { flag->store(true); }
  } cancel_on_exit{cancel};

  struct Pending {
    std::shared_ptr<EntrySink> sink;
    std::future<void> done;
  };
  // Downloads under way, so that a slot freed by an entry that ended before its turn is used
  // at once rather than when the entries before it have been written.
  struct Slots {
    std::mutex mu;
    std::condition_variable changed;
    size_t active = 0;
  };
  auto slots = std::make_shared<Slots>();
  auto buffers = std::make_shared<BufferPool>(EntrySink::kBufferCapacity);
  auto start = [&](size_t i) {
    auto sink = std::make_shared<EntrySink>(spill_folder, buffers);
    auto promise = std::make_shared<std::promise<void>>();
    Pending p{sink, promise->get_future()};
    {
      std::lock_guard lock(slots->mu);
      ++slots->active;
    }
    runtime::Runtime::get().spawn_blocking(
        [promise, client, cancel, sink, slots, url = files[i].url, label = files[i].name] {
          try {
            fetch_into(*client, url, label, *sink, cancel.get());
            promise->set_value();
          } catch (...) {
            promise->set_exception(std::current_exception());
          }
          {
            std::lock_guard lock(slots->mu);
            --slots->active;
          }
          slots->changed.notify_all();
        });
    return p;
  };

  // At most three downloads under way; entries are written strictly in the order given, and
  // at most kWindow of them (the one being written included) are started and not yet written,
  // so one slow entry holds back a bounded number of finished ones.
  constexpr size_t kInFlight = 3;
  constexpr size_t kWindow = 8;
  std::deque<Pending> window;
  size_t next = 0;
  uint64_t total_bytes = 0;
  const uint64_t total = files.size();
  const uint64_t max_entry = download_settings()->max_file_bytes;
  const auto may_start = [&] { return next < files.size() && window.size() < kWindow && slots->active < kInFlight; };
  const auto fill = [&] {
    for (;;) {
      {
        std::lock_guard lock(slots->mu);
        if (!may_start()) return;
      }
      window.push_back(start(next++));
    }
  };
  ZipEntryOptions options;  // 1980-01-01 00:00:00, mode 0644
  for (size_t i = 0; i < files.size(); ++i) {
    fill();
    Pending& first = window.front();
    const std::string name = zip_entry_name(files[i].name);
    // The archive belongs to this entry's download until it ends, whatever way it ends. The
    // entry leaves the window before this goes out of scope: it keeps the sink alive itself.
    struct Release {
      std::shared_ptr<EntrySink> sink;
      ~Release() { sink->release(); }
    } release{first.sink};
    try {
      zip.begin_stored("fotos/" + name, max_entry, options);
      first.sink->hand_over(zip);
    } catch (const ZipError& e) {
      throw CommandError(std::string("Erro ao gravar o ZIP: ") + e.what());
    }
    // Until this entry's download ends, slots that others free start the next ones.
    for (;;) {
      {
        std::unique_lock lock(slots->mu);
        slots->changed.wait(lock, [&] {
          return first.done.wait_for(std::chrono::seconds(0)) == std::future_status::ready || may_start();
        });
      }
      if (first.done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
      fill();
    }
    first.done.get();  // the download's message ends the call
    try {
      first.sink->finish();
      zip.end_stored();
    } catch (const ZipError& e) {
      throw CommandError(std::string("Erro ao gravar o ZIP: ") + e.what());
    }
    total_bytes += zip.last_entry_size();
    window.pop_front();
    if (on_progress) on_progress->send(json{{"done", i + 1}, {"total", total}, {"currentName", name}});
  }
  keep.done = true;
  try {
    zip.finish();
    out->commit();
  } catch (const ZipError& e) {
    throw CommandError(std::string("Erro ao finalizar o ZIP: ") + e.what());
  } catch (const base::FileError& e) {
    throw CommandError(std::string("Erro ao finalizar o ZIP: io error: ") + e.what());
  }
  return total_bytes;
}

}  // namespace kestro::downloads
