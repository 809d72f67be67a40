/*
 * Sends the HTTP requests of one NAS command and, for HTTPS with any certificate accepted, ties
 * the connection to the certificate seen first. The constructor looks up the recorded fingerprint
 * and builds the client. Requests go through send, which records the fingerprint on a first
 * connection and rebuilds the client to enforce it. A changed certificate or a failed setup comes
 * out as CommandError, other transport failures as RequestFailure.
 */
#include "nas/syno_client.h"

#include <system_error>

#include "base/error.h"
#include "http/http_client.h"

namespace kestro::nas {

// Changes reach only clients built afterwards, since SynoClient keeps its own copy.
Tuning& tuning() {
  static Tuning t;
  return t;
}

namespace {

CertificatePins pins_or_throw() {
  try {
    return CertificatePins::standard();
  } catch (const std::exception& e) {
    throw CommandError(std::string("Falha ao preparar conexão Synology: ") + e.what());
  }
}

// Recognises the refusal by its wording in the error chain, so this phrase must match the HTTP
// client's text; otherwise the user would get a plain RequestFailure instead of
// kCertificateChanged.
bool is_pin_mismatch(const http::HttpError& e) {
  if (!e.tls) return false;
  for (const auto& link : e.chain)
    if (link.find("does not match the trusted fingerprint") != std::string::npos) return true;
  return false;
}

}  // namespace

std::string content_type_text(const http::Response& r) {
  const auto v = r.header("Content-Type");
  if (!v) return "";
  for (unsigned char c : *v)
    if (!((c >= 0x20 && c <= 0x7e) || c == '\t')) return "";
  return *v;
}

// pins_ is initialised before trust_on_first_use_, so the condition is spelled out here. Without
// pinning it gets an empty path and is never read or written.
SynoClient::SynoClient(const Connection& conn, const Tuning& tuning)
    : conn_(conn),
      tuning_(tuning),
      pins_(conn.allow_invalid_cert && conn.https ? pins_or_throw() : CertificatePins("")) {
  trust_on_first_use_ = conn.allow_invalid_cert && conn.https;
  if (trust_on_first_use_) {
    try {
      // An empty pinned_ means that no certificate is recorded yet.
      pinned_ = pins_.find(conn.host, conn.port).value_or("");
    } catch (const std::exception& e) {
      throw CommandError(std::string("Falha ao preparar conexão Synology: ") + e.what());
    }
  }
  build();
}

SynoClient::~SynoClient() = default;

// Runs again once a certificate has been recorded, so pinned_ must be set before the call.
void SynoClient::build() {
  http::ClientOptions o;
  o.connect_timeout = tuning_.timeout;
  o.idle_timeout = tuning_.timeout;
  o.extra_ca_file = tuning_.extra_ca_file;
  o.resolve = tuning_.resolve;
  o.accept_any_certificate = conn_.allow_invalid_cert;
  if (trust_on_first_use_) o.pinned_sha256 = pinned_;
  try {
    client_ = http::HttpClient::create(o);
  } catch (const http::HttpClientBuildError& e) {
    throw CommandError("Falha ao preparar conexão Synology: " + e.error.joined());
  }
}

Answer SynoClient::post_form(const std::string& url, const FormParams& params) {
  return send("POST", url, params, nullptr, nullptr);
}

Answer SynoClient::get(const std::string& url, const FormParams& params) {
  return send("GET", url, params, nullptr, nullptr);
}

Answer SynoClient::get_streaming(const std::string& url, const FormParams& params,
                                 const std::function<bool(const Answer&)>& on_head,
                                 const std::function<bool(const char*, size_t)>& on_data) {
  return send("GET", url, params, &on_head, &on_data);
}

Answer SynoClient::send(const std::string& method, const std::string& url, const FormParams& params,
                        const std::function<bool(const Answer&)>* on_head,
                        const std::function<bool(const char*, size_t)>* on_data) {
  http::Request r;
  r.method = method;
  if (method == "POST") {
    r.url = url;
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    r.body = form_encode(params);
  } else {
    r.url = params.empty() ? url : url + "?" + form_encode(params);
  }
  // A stop asked for by on_head comes back from the HTTP client as an error; this flag tells it
  // from a real failure.
  bool stopped_at_head = false;
  if (on_head) {
    r.on_head = [&](const http::Response& head) {
      Answer a{head.status, content_type_text(head), {}};
      if ((*on_head)(a)) return true;
      stopped_at_head = true;
      return false;
    };
  }
  if (on_data) r.on_data = *on_data;

  http::HttpResult res = client_->send(r);
  Answer out{res.response.status, content_type_text(res.response), std::move(res.response.body)};
  // Stands before the error check, so a request stopped at its head, or one that failed in its
  // body, still records the certificate.
  if (trust_on_first_use_ && pinned_.empty() && res.response.status > 0 && !res.response.peer_sha256.empty()) {
    // First connection to this host and port: the certificate it presented is the one trusted
    // from now on, also for the remaining requests of this command.
    try {
      pins_.remember(conn_.host, conn_.port, res.response.peer_sha256);
    } catch (const std::system_error& ex) {
      throw CommandError("Não foi possível registrar o certificado do Synology: " + os_error_text(ex.code()));
    }
    // Set only after the pin is on disk; if recording fails, this client goes on treating the
    // certificate as unknown.
    pinned_ = res.response.peer_sha256;
    build();
  }
  if (!res.ok()) {
    const http::HttpError& e = *res.error;
    if (stopped_at_head) return out;
    if (trust_on_first_use_ && !pinned_.empty() && is_pin_mismatch(e)) throw CommandError(kCertificateChanged);
    throw RequestFailure{e.joined(), e.head_received};
  }
  return out;
}

}  // namespace kestro::nas
