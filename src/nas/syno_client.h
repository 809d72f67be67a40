#pragma once
// The per-call HTTP client of the NAS commands: one client for all requests of one command,
// with the NAS time limits and, for "accept any certificate", the certificate trusted on first
// use for that host and port.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nas/dsm.h"
#include "nas/pins.h"

namespace kestro::http {
class HttpClient;
struct Response;
}  // namespace kestro::http

namespace kestro::nas {

inline constexpr const char* kCertificateChanged =
    "O certificado do Synology mudou desde a primeira conexão, e a conexão foi recusada por segurança. "
    "Se o certificado foi trocado de propósito, desconecte e conecte de novo ao Synology para confiar no novo "
    "certificado.";

// Connection settings every NAS command receives.
struct Connection {
  std::string host;
  uint16_t port = 0;
  bool https = true;
  bool allow_invalid_cert = false;
};

// Limits of the NAS client; tests shorten them.
struct Tuning {
  // Bounds connecting, waiting for the answer and each silence while it is read; a long
  // transfer that keeps moving is not cut.
  std::chrono::milliseconds timeout{90'000};
  std::chrono::milliseconds poll_interval{700};
  int max_polls = 60;
  // Further trusted roots (PEM); empty in the application.
  std::filesystem::path extra_ca_file;
  // "host:port:address" name overrides; empty in the application.
  std::vector<std::string> resolve;
};
// The process-wide limits used by the commands.
Tuning& tuning();

// A request that did not complete. `text` is the HTTP client's error text (its chain joined);
// `reading_body` tells a failure after the answer's head had arrived.
struct RequestFailure {
  std::string text;
  bool reading_body = false;
};

struct Answer {
  int status = 0;
  std::string content_type;  // "" when absent or not printable ASCII
  std::string body;          // the raw bytes
};

class SynoClient {
 public:
  // Builds the client; throws CommandError "Falha ao preparar conexão Synology: {e}".
  SynoClient(const Connection& conn, const Tuning& tuning = nas::tuning());
  ~SynoClient();

  // POST with an application/x-www-form-urlencoded body. Throws RequestFailure, or
  // CommandError when a trusted certificate was not presented or could not be recorded.
  Answer post_form(const std::string& url, const FormParams& params);
  // GET with the parameters as the query string. Throws like post_form.
  Answer get(const std::string& url, const FormParams& params);

  // GET whose body is handed to a sink chosen once the head is in: on_head returns false to
  // stop before any body byte (the answer then holds the head only); on_data returns false to
  // stop (the sink keeps its own reason). Throws like post_form.
  Answer get_streaming(const std::string& url, const FormParams& params,
                       const std::function<bool(const Answer&)>& on_head,
                       const std::function<bool(const char*, size_t)>& on_data);

 private:
  Answer send(const std::string& method, const std::string& url, const FormParams& params,
              const std::function<bool(const Answer&)>* on_head,
              const std::function<bool(const char*, size_t)>* on_data);
  void build();

  Connection conn_;
  Tuning tuning_;
  CertificatePins pins_;
  bool trust_on_first_use_ = false;
  std::string pinned_;
  std::shared_ptr<http::HttpClient> client_;
};

// The Content-Type of an answer as the NAS commands read it ("" when absent or holding a byte
// other than printable ASCII and tab).
std::string content_type_text(const http::Response& r);

}  // namespace kestro::nas
