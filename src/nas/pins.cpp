/*
 * Keeps certificate fingerprints per host and port in one JSON document on disk. Nothing is cached
 * in memory: a lookup or change reads the file again, and a change builds a new pin array and
 * writes it whole. The public methods that touch the file lower-case the host and take the
 * process-wide mutex first, so the read, edit and write of one change can't interleave with
 * another thread's. The helpers take no lock themselves.
 */
#include "nas/pins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/json.h"
#include "base/paths.h"
#include "base/text_utils.h"

namespace kestro::nas {
namespace fs = std::filesystem;
namespace {

// One writer at a time inside the process; the file is replaced atomically by rename.
std::mutex& pins_mutex() {
  static std::mutex mu;
  return mu;
}

json read_pins(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return json::array();
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    json doc = json::parse(ss.str());
    if (doc.is_object() && doc.contains("pins") && doc["pins"].is_array()) return doc["pins"];
  } catch (const json::exception&) {
    // an unreadable file holds no pins; the next write replaces it
  }
  return json::array();
}

// Writes to a temporary file beside the target, syncs it and renames it over the target, so a
// reader sees either the old document or the new one. The caller must hold pins_mutex(), because
// `pins` comes from an earlier read.
void write_pins(const fs::path& file, const json& pins) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) throw std::system_error(ec);
  static std::atomic<unsigned> serial{0};
  // The process id and the counter keep names apart between processes and calls: the first write
  // of process 412 uses "nas-certificates.json.412-0.tmp". It lies in the target's folder because
  // rename can't cross file systems.
  const fs::path tmp = file.string() + "." + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".tmp";
  const std::string text = json{{"version", 1}, {"pins", pins}}.dump(2) + "\n";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  size_t off = 0;
  // write() may take fewer bytes than asked, so `off` moves on by what was taken; a call
  // interrupted by a signal is repeated.
  while (off < text.size()) {
    const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close and unlink may overwrite errno.
      const int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw std::system_error(err, std::generic_category());
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw std::system_error(err, std::generic_category());
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw std::system_error(err, std::generic_category());
  }
}

// Compares exactly, so `host` must already be lower-cased.
bool same_host(const json& pin, const std::string& host) {
  return pin.is_object() && pin.contains("host") && pin["host"].is_string() && pin["host"].get<std::string>() == host;
}

bool same_port(const json& pin, uint16_t port) {
  return pin.contains("port") && pin["port"].is_number_unsigned() && pin["port"].get<uint64_t>() == port;
}

}  // namespace

CertificatePins CertificatePins::standard() {
  return CertificatePins(base::app_data_dir() / "nas-certificates.json");
}

std::optional<std::string> CertificatePins::find(std::string_view host, uint16_t port) const {
  const std::string h = base::to_lower_ascii(host);
  std::lock_guard lock(pins_mutex());
  for (const auto& pin : read_pins(file_)) {
    if (same_host(pin, h) && same_port(pin, port) && pin.contains("sha256") && pin["sha256"].is_string())
      return pin["sha256"].get<std::string>();
  }
  return std::nullopt;
}

void CertificatePins::remember(std::string_view host, uint16_t port, std::string_view sha256) const {
  const std::string h = base::to_lower_ascii(host);
  std::lock_guard lock(pins_mutex());
  json kept = json::array();
  // Copies all entries but the one being replaced, so a host and port end up with a single pin.
  for (const auto& pin : read_pins(file_))
    if (!(same_host(pin, h) && same_port(pin, port))) kept.push_back(pin);
  kept.push_back(json{{"host", h}, {"port", port}, {"sha256", base::to_lower_ascii(sha256)}});
  write_pins(file_, kept);
}

void CertificatePins::forget_host(std::string_view host) const {
  const std::string h = base::to_lower_ascii(host);
  std::lock_guard lock(pins_mutex());
  std::error_code ec;
  if (!fs::exists(file_, ec)) return;
  json all = read_pins(file_);
  json kept = json::array();
  for (const auto& pin : all)
    if (!same_host(pin, h)) kept.push_back(pin);
  // When no entry was dropped, the file is left untouched.
  if (kept.size() != all.size()) write_pins(file_, kept);
}

}  // namespace kestro::nas
