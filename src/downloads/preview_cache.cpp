/*
 * Answers a remote image's local path and size, from the cache folder when the file is already
 * there and otherwise by one download. The file name is computed from the URL, so a repeated
 * request finds the earlier result. A download streams through on_head and on_data into a .part
 * file, which is synced and then renamed to the cache name, so that name appears only once the
 * image is complete. The callbacks note failures in locals of download_image and return false; the
 * checks after send_following turn those into CommandErrors.
 */
#include "downloads/preview_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "ipc/asset_grants.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/text_utils.h"
#include "downloads/download_client.h"

namespace kestro::downloads {
namespace {

// Names the temporary files of image downloads, so concurrent downloads of one image never
// share one.
std::atomic<uint64_t> preview_part_counter{0};

// Plain ASCII ranges, independent of the locale.
bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Bytes as UTF-8, invalid sequences replaced by U+FFFD.
std::string utf8_lossy(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    // min is the smallest code point that needs this length. It rejects overlong forms: E0 80 80
    // decodes to 0, below 0x800.
    uint32_t min = 0;
    if (c < 0x80)
      len = 1;
    else if (c >= 0xc2 && c <= 0xdf)
      len = 2, min = 0x80;
    else if (c >= 0xe0 && c <= 0xef)
      len = 3, min = 0x800;
    else if (c >= 0xf0 && c <= 0xf4)
      len = 4, min = 0x10000;
    bool ok = len > 0 && i + len <= s.size();
    // The mask keeps the payload bits of the lead byte. For E2 82 AC len is 3 and the mask 0x0f,
    // so cp goes 0x2, 0x82, 0x20AC.
    uint32_t cp = len == 1 ? c : (c & (0xff >> (len + 1)));
    for (size_t k = 1; ok && k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    if (ok && len > 1 && (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))) ok = false;
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      // Only one byte is skipped, so decoding resumes at the next one. A text ending in the cut
      // sequence E2 82 gives two replacement characters.
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

// Closes the descriptor when an exception leaves the function. Whoever closes it earlier must set
// fd to -1, or it would be closed twice.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Every stat failure reads as false, a permission error as well as a missing file.
bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// URLs that agree in host and path share one cache file. The extension comes from the last path
// segment if it has at most 8 characters, all ASCII letters or digits, with its case kept:
// "/a/b.PNG/" gives "PNG", while "/a/.png" and "/a/b.verylongext" give "jpg".
std::string preview_file_name(const http::Url& url) {
  const std::string key = url.host + url.path;
  std::string segment = url.path;
  while (!segment.empty() && segment.back() == '/') segment.pop_back();
  segment = segment.substr(segment.find_last_of('/') == std::string::npos ? 0 : segment.find_last_of('/') + 1);
  std::optional<std::string> ext;
  size_t dot = segment.rfind('.');
  if (dot != std::string::npos && dot != 0) ext = segment.substr(dot + 1);
  std::string chosen = "jpg";
  if (ext && ext->size() <= 8) {
    bool ok = true;
    for (char c : *ext) ok = ok && ascii_alnum(c);
    if (ok) chosen = *ext;
  }
  return base::djb2_hex(key) + "." + chosen;
}

json download_image(const std::string& url_text, const ipc::ChannelRef& on_progress) {
  std::shared_ptr<http::HttpClient> client;
  try {
    client = build_download_client();
  } catch (const http::HttpClientBuildError& e) {
    throw CommandError(e.what());
  }
  // Runs before the cache lookup, so it applies to images already cached too.
  const http::Url url = check_download_url(url_text);
  const auto settings = download_settings();

  std::filesystem::path dir;
  try {
    dir = base::preview_cache_dir();
  } catch (const std::exception& e) {
    throw CommandError(std::string("Falha ao localizar o cache: ") + e.what());
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw CommandError("Falha ao criar o cache: " + os_error_text(ec));

  const std::string name = preview_file_name(url);
  const std::filesystem::path cache_file = dir / name;
  // Both successful exits go through here, so the file is granted before its path is answered.
  auto answer = [&](uint64_t bytes) {
    ipc::grant_asset_file(cache_file);
    return json{{"path", utf8_lossy(cache_file.string())}, {"bytes", bytes}};
  };
  // A cached image is answered without a request and without progress records.
  if (path_exists(cache_file)) {
    struct stat st {};
    ::stat(cache_file.c_str(), &st);
    return answer(static_cast<uint64_t>(st.st_size));
  }

  // One attempt, streamed into "<name>.<n>.part", which then takes the cache file's name.
  const uint64_t cap = settings->max_preview_bytes;
  const double interval = std::chrono::duration<double>(settings->preview_progress_interval).count();
  std::filesystem::path part;
  FdCloser out;
  bool too_large = false;
  int bad_status = 0;
  std::string create_error, write_error;
  bool redirecting = false;
  uint64_t total = 0, downloaded = 0, last = 0;
  auto ref = std::chrono::steady_clock::now();
  auto send = [&](const json& record) {
    if (on_progress) on_progress->send(record);
  };

  http::Request req = http::Request::get(url.href());
  req.on_head = [&](const http::Response& head) {
    redirecting = head.is_redirect();
    if (redirecting) return true;
    if (head.status < 200 || head.status > 299) {
      bad_status = head.status;
      return false;
    }
    // An announced length over the cap ends the attempt before a file is created. The header may
    // be absent, so on_data counts the bytes as well.
    auto len = head.content_length();
    if (len && *len > cap) {
      too_large = true;
      return false;
    }
    total = len.value_or(0);
    const uint64_t n = preview_part_counter.fetch_add(1);
    part = dir / (name + "." + std::to_string(n) + ".part");
    out.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out.fd < 0) {
      create_error = os_error_text(errno);
      // With part empty, drop_part has nothing to remove.
      part.clear();
      return false;
    }
    // Restarting the clock here keeps connection time out of the first speed figure.
    ref = std::chrono::steady_clock::now();
    return true;
  };
  req.on_data = [&](const char* data, size_t size) {
    if (redirecting) return true;  // a redirect's own body
    downloaded += size;
    if (downloaded > cap) {
      too_large = true;
      return false;
    }
    // write may take only part of the data, so the loop goes on with the rest.
    while (size > 0) {
      ssize_t n = ::write(out.fd, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        write_error = os_error_text(errno);
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - ref).count();
    // With an unknown length total is 0 and only the interval triggers a record. Speed covers the
    // bytes since the last record: 200000 more bytes in 0.5 s give 400000 per second.
    if (elapsed >= interval || (total > 0 && downloaded >= total)) {
      const double speed = elapsed > 0 ? static_cast<double>(downloaded - last) / elapsed : 0.0;
      send(json{{"downloaded", downloaded}, {"total", total}, {"speed", speed}});
      ref = now;
      last = downloaded;
    }
    return true;
  };

  http::HttpResult res = client->send_following(req, download_redirect_policy);

  auto drop_part = [&] {
    if (out.fd >= 0) {
      ::close(out.fd);
      out.fd = -1;
    }
    if (!part.empty()) {
      std::error_code rm;
      std::filesystem::remove(part, rm);
    }
  };
  // The callbacks' own reasons are tested before res.error, so that a transfer they stopped is
  // reported with its specific cause.
  if (too_large) {
    drop_part();
    throw CommandError("Imagem grande demais para o preview.");
  }
  if (!create_error.empty()) throw CommandError("Falha ao criar o arquivo temporário: " + create_error);
  if (!write_error.empty()) {
    drop_part();
    throw CommandError("Falha ao gravar o download: " + write_error);
  }
  // on_head sets bad_status before it opens a file, so that response leaves no part to remove.
  if (bad_status) throw CommandError("HTTP " + std::to_string(bad_status));
  if (res.error) {
    drop_part();
    if (!res.error->head_received || res.error->redirect) throw CommandError("Falha ao conectar: " + res.error->text());
    throw CommandError("Falha no download: " + res.error->text());
  }
  if (res.response.status < 200 || res.response.status > 299) {
    // A 3xx that is not a redirect that can be followed.
    drop_part();
    throw CommandError("HTTP " + std::to_string(res.response.status));
  }
  if (out.fd < 0) {
    // An empty 2xx body still makes its (empty) file.
    throw CommandError("Falha ao criar o arquivo temporário: " + os_error_text(EBADF));
  }

  // The closing record fills in an unknown total with the bytes received, so both figures agree.
  send(json{{"downloaded", downloaded}, {"total", total > 0 ? total : downloaded}, {"speed", 0.0}});

  // The data is synced before the rename, so the cache name is not given to content still waiting
  // to reach the disk.
  if (::fsync(out.fd) != 0) {
    std::string err = os_error_text(errno);
    drop_part();
    throw CommandError("Falha ao finalizar o download: " + err);
  }
  ::close(out.fd);
  out.fd = -1;

  // Another call may have stored the same image meanwhile. Its file is kept and this part dropped.
  if (path_exists(cache_file)) {
    std::error_code rm;
    std::filesystem::remove(part, rm);
  } else {
    std::error_code mv;
    std::filesystem::rename(part, cache_file, mv);
    if (mv) {
      std::error_code rm;
      std::filesystem::remove(part, rm);
      // A failed rename counts as an error only if the cache file is still absent.
      if (!path_exists(cache_file)) throw CommandError("Falha ao concluir o download: " + os_error_text(mv));
    }
  }
  return answer(downloaded);
}

}  // namespace kestro::downloads
