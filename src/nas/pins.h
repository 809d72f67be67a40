#pragma once
// Certificates trusted on first use for NAS connections made with "accept any certificate":
// the SHA-256 fingerprint of the certificate a host and port presented the first time, kept in
// the application-data folder. Later connections to that host and port accept only it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::nas {

class CertificatePins {
 public:
  explicit CertificatePins(std::filesystem::path file) : file_(std::move(file)) {}
  // app_data_dir() / "nas-certificates.json".
  static CertificatePins standard();

  // The fingerprint (lower-case hex) recorded for host:port; host compared without case.
  std::optional<std::string> find(std::string_view host, uint16_t port) const;
  // Records the fingerprint of host:port (replacing one recorded before). Throws
  // std::system_error when the file cannot be written.
  void remember(std::string_view host, uint16_t port, std::string_view sha256) const;
  // Forgets every port of the host. Throws std::system_error when the file cannot be written.
  void forget_host(std::string_view host) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace kestro::nas
