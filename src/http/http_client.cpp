/*
 * Sends one HTTP request through libcurl and returns the response together with, on failure, an
 * HttpError that holds a chain of causes and flags for its kind. HttpClient::send opens the body
 * source, sets up a pooled handle and runs it; the callbacks share one Transfer on send's stack,
 * through which they fill the response and note why they stopped. build_error reads those notes
 * before libcurl's code, since a stop by a callback looks much the same to libcurl whatever its
 * reason. The handle goes back to the pool last, once everything has been read from it. Redirects
 * are not followed by send itself; send_following passes them to http::send_following.
 */
#include "http/http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/error.h"
#include "base/text_utils.h"
#include "http/cookies.h"
#include "http/redirect.h"
#include "http/url.h"

namespace kestro::http {

// ---------------------------------------------------------------------------------------------
// HttpError

const std::string& HttpError::text() const {
  // The function returns a reference, so an empty chain needs a string that outlives the call.
  static const std::string empty;
  return chain.empty() ? empty : chain.front();
}

std::string HttpError::joined(std::string_view separator) const {
  std::string out;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (i) out += separator;
    out += chain[i];
  }
  return out;
}

HttpError HttpError::make(std::string top) {
  HttpError e;
  e.chain.push_back(std::move(top));
  return e;
}

// Skips an empty cause and one equal to the last entry, so callers can add libcurl's and the
// system's sentences without checking them first. Only the neighbour is compared; the same text
// further up the chain may appear again.
HttpError& HttpError::caused_by(std::string cause) {
  if (!cause.empty() && (chain.empty() || chain.back() != cause)) chain.push_back(std::move(cause));
  return *this;
}

// ---------------------------------------------------------------------------------------------
// Response

namespace {

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

// Names compare without regard to ASCII case and the first match wins, so for a repeated field
// such as Set-Cookie this gives just the first value.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (base::iequals_ascii(k, name)) return v;
  return std::nullopt;
}

std::optional<uint64_t> Response::content_length() const {
  auto v = header("content-length");
  // Nineteen digits at most make 9999999999999999999, which still fits in 64 bits, so the sum
  // below cannot overflow. Longer values count as absent.
  if (!v || v->empty() || v->size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : *v) {
    // A sign, a blank or a list such as "5, 5" makes the length unknown rather than partly read.
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

bool Response::is_redirect() const {
  // A redirect status without a Location field is an ordinary answer, as there is nowhere to go.
  return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
         header("location").has_value();
}

// ---------------------------------------------------------------------------------------------
// Helpers

namespace {

void global_init() {
  // libcurl's global setup has to come before its other calls and runs once per process;
  // concurrent first callers wait here until it is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void slist_add(Slist& list, const std::string& s) {
  curl_slist* n = curl_slist_append(list.get(), s.c_str());
  // After the first entry curl_slist_append returns the head the list already owns. Ownership is
  // given up before reset, which would otherwise free the chain it is about to keep. Null means
  // the append failed and the list is unchanged.
  if (n) {
    (void)list.release();
    list.reset(n);
  }
}

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// High half of the byte first: 0xAF gives "af".
std::string hex_lower(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Returns 64 hexadecimal digits, or an empty string when there is no certificate or the digest
// fails; callers take empty as "not known".
std::string cert_sha256(X509* cert) {
  if (!cert) return {};
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (X509_digest(cert, EVP_sha256(), md, &len) != 1) return {};
  return hex_lower(md, len);
}

// Brings a fingerprint into the form cert_sha256 produces: "AB:CD 01" becomes "abcd01". Other
// characters pass through unchanged, so checking length and alphabet is left to
// HttpClient::create.
std::string normalise_fingerprint(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ':' || c == ' ') continue;
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  return out;
}

// Success is told by err being 0, not by the result, since an empty file also gives an empty
// string. After a read error the bytes read so far are returned along with err.
std::string read_whole_file(const std::filesystem::path& p, int& err) {
  err = 0;
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) {
    err = errno;
    return {};
  }
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // A stream error that left errno at 0 is still reported, as EIO.
  if (std::ferror(f)) err = errno ? errno : EIO;
  std::fclose(f);
  return out;
}

// Counts certificates by parsing them one after another until the reader finds no further one; 0
// tells create() that the file is of no use as a CA file.
int count_pem_certificates(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return 0;
  int n = 0;
  while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_free(x);
    ++n;
  }
  // The loop ends through a failed read, which leaves an entry in OpenSSL's per-thread error
  // queue. It is cleared so that a later TLS call on this thread does not take it for its own.
  ERR_clear_error();
  BIO_free(bio);
  return n;
}

using Clock = std::chrono::steady_clock;

// State of one transfer, reachable from every callback.
struct Transfer {
  // Borrowed pointers: send() keeps the objects behind them alive until the transfer has ended.
  const Request* req = nullptr;
  const ClientOptions* opts = nullptr;
  Response* resp = nullptr;
  CURL* curl = nullptr;

  // Set at the blank line that ends the final answer head, not at the end of an interim 1xx head.
  bool head_done = false;
  // This flag and the four after it record why a callback ended the transfer, and are set just
  // before it returns its stop value.
  bool stopped_after_head = false;
  bool stopped_by_caller = false;
  bool too_large = false;
  bool idle_expired = false;
  bool pin_mismatch = false;
  // Fingerprint seen by verify_peer during the handshake; stays empty when no handshake took
  // place, as on a reused connection.
  std::string verified_sha256;

  Clock::time_point last_activity = Clock::now();
  curl_off_t last_dl = 0, last_ul = 0;

  // Upload source.
  const std::string* mem_body = nullptr;
  size_t mem_offset = 0;
  std::FILE* file_body = nullptr;
  // An open descriptor with the slice of its file to send; CloseRanges in send() closes it.
  struct OpenRange {
    int fd;
    uint64_t offset, length;
  };
  std::vector<OpenRange> ranges;  // body_ranges, opened
  size_t range_index = 0;
  uint64_t range_pos = 0;  // within ranges[range_index]
  // Total announced to libcurl, over all ranges when there are several.
  uint64_t body_size = 0;

  // libcurl writes its message here during the transfer, so send() detaches the buffer before the
  // handle outlives this object.
  char errbuf[CURL_ERROR_SIZE] = {0};
};

// Called once per header line. Returning anything but n makes libcurl end the transfer with
// CURLE_WRITE_ERROR, which the early returns below use on purpose.
size_t on_header(char* buf, size_t size, size_t nitems, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  size_t n = size * nitems;
  std::string_view line(buf, n);
  // Counts the lines of interim heads too, although their fields are dropped.
  t->resp->header_bytes += n;
  if (line.substr(0, 5) == "HTTP/") {
    // A new head (an interim 1xx or the final answer).
    t->resp->headers.clear();
    // For "HTTP/1.1 200 OK" the blank is at 8, the version is "1.1" and the status digits start at
    // 9.
    size_t sp = line.find(' ');
    std::string version(line.substr(5, sp == std::string_view::npos ? std::string_view::npos : sp - 5));
    t->resp->http_version = version;
    int status = 0;
    if (sp != std::string_view::npos) {
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        status = status * 10 + (line[i] - '0');
    }
    t->resp->status = status;
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    // The blank line after a 1xx head is passed over because the final head is still to come;
    // head_done keeps the block from running twice in one transfer.
    if (t->resp->status >= 200 && !t->head_done) {
      t->head_done = true;
      // The peer certificate of this connection (also when the connection was reused).
      const curl_tlssessioninfo* info = nullptr;
      // The internals pointer is an SSL object only with the OpenSSL backend, so the backend is
      // checked before the cast.
      if (curl_easy_getinfo(t->curl, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
          info->backend == CURLSSLBACKEND_OPENSSL && info->internals) {
        // This call adds a reference to the certificate, hence the X509_free below.
        X509* peer = SSL_get1_peer_certificate(static_cast<SSL*>(info->internals));
        if (peer) {
          t->resp->peer_sha256 = cert_sha256(peer);
          X509_free(peer);
        }
      }
      if (t->resp->peer_sha256.empty()) t->resp->peer_sha256 = t->verified_sha256;
      // The caller sees the status, all fields and the fingerprint before any body byte, and can
      // end the transfer here by returning false.
      if (t->req->on_head && !t->req->on_head(*t->resp)) {
        t->stopped_by_caller = true;
        return 0;
      }
      // Returning 0 makes libcurl report a write error; send() turns it back into success because
      // stopped_after_head is set.
      if (t->req->head_only) {
        t->stopped_after_head = true;
        return 0;
      }
      if (!t->req->on_data) {
        // The announced length only saves reallocations. It is ignored above max_body or 2^40
        // bytes, so a huge claim does not reserve memory; on_write applies the real limit.
        auto len = t->resp->content_length();
        if (len && *len <= t->req->max_body && *len <= (uint64_t(1) << 40))
          t->resp->body.reserve(static_cast<size_t>(*len));
      }
    }
    return n;
  }
  size_t colon = line.find(':');
  // A line that starts with a blank or tab is no new field and is left out. Finding a colon also
  // proves the line is not empty, so line[0] exists.
  if (colon != std::string_view::npos && line[0] != ' ' && line[0] != '\t') {
    t->resp->headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return n;
}

// Takes a piece of the body. With on_data set, the bytes go to the caller alone: the response body
// stays empty and max_body is not applied.
size_t on_write(char* data, size_t size, size_t nmemb, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  size_t n = size * nmemb;
  t->last_activity = Clock::now();
  if (t->req->on_data) {
    if (!t->req->on_data(data, n)) {
      t->stopped_by_caller = true;
      return 0;
    }
    return n;
  }
  // Checked before appending, so the stored body does not pass the limit: with max_body 10 and 8
  // bytes held, a piece of 3 ends the transfer and the 8 remain.
  if (t->resp->body.size() + n > t->req->max_body) {
    t->too_large = true;
    return 0;
  }
  t->resp->body.append(data, n);
  return n;
}

// Supplies upload bytes from the source send() chose. It may return fewer than asked for, and 0
// tells libcurl that the body is complete.
size_t on_read(char* buf, size_t size, size_t nitems, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  size_t room = size * nitems;
  if (!t->ranges.empty()) {
    while (t->range_index < t->ranges.size()) {
      const auto& r = t->ranges[t->range_index];
      // Moves on from a finished range and also passes over ranges of length 0, which would
      // otherwise look like the end of the body.
      if (t->range_pos >= r.length) {
        ++t->range_index;
        t->range_pos = 0;
        continue;
      }
      const size_t want = static_cast<size_t>(std::min<uint64_t>(room, r.length - t->range_pos));
      ssize_t got;
      do {
        // Reads at an absolute place, so the descriptor's own position plays no part and on_seek
        // only has to set the two counters. With offset 100 and 30 bytes already sent, the read
        // starts at 130.
        got = ::pread(r.fd, buf, want, static_cast<off_t>(r.offset + t->range_pos));
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return CURL_READFUNC_ABORT;  // failed, or the file became shorter
      t->range_pos += static_cast<uint64_t>(got);
      return static_cast<size_t>(got);
    }
    return 0;
  }
  if (t->file_body) {
    size_t got = std::fread(buf, 1, room, t->file_body);
    // fread returns 0 both at the end and on failure; only ferror tells them apart, and a failed
    // read must not pass for a complete body.
    if (got == 0 && std::ferror(t->file_body)) return CURL_READFUNC_ABORT;
    return got;
  }
  if (t->mem_body) {
    size_t left = t->mem_body->size() - t->mem_offset;
    size_t k = std::min(left, room);
    std::memcpy(buf, t->mem_body->data() + t->mem_offset, k);
    t->mem_offset += k;
    return k;
  }
  return 0;
}

// libcurl calls this to rewind the body when it has to send it again, for instance after a reused
// connection turned out to be closed.
int on_seek(void* ud, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(ud);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  if (!t->ranges.empty()) {
    uint64_t left = static_cast<uint64_t>(offset);
    t->range_index = 0;
    // Finds the range that holds the offset. With lengths 10 and 5, offset 12 ends in the second
    // range at 2, and offset 10 at its very start.
    while (t->range_index < t->ranges.size() && left >= t->ranges[t->range_index].length) {
      left -= t->ranges[t->range_index].length;
      ++t->range_index;
    }
    t->range_pos = left;
    // The exact end of the body is a valid place, where on_read then returns 0: in the example 15
    // succeeds and 16 fails.
    return t->range_index < t->ranges.size() || left == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  }
  if (t->file_body)
    return std::fseek(t->file_body, static_cast<long>(offset), SEEK_SET) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  if (t->mem_body) {
    if (static_cast<size_t>(offset) > t->mem_body->size()) return CURL_SEEKFUNC_FAIL;
    t->mem_offset = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }
  return CURL_SEEKFUNC_OK;
}

// libcurl calls this regularly even while no bytes move, which is what lets a cancel or an idle
// timeout take effect on a silent connection. A non-zero return ends the transfer.
int on_progress(void* ud, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  (void)dltotal;
  auto* t = static_cast<Transfer*>(ud);
  if (t->req->cancel && t->req->cancel->load(std::memory_order_relaxed)) {
    t->stopped_by_caller = true;
    return 1;
  }
  auto now = Clock::now();
  // Movement in either direction counts as activity, so a long upload does not run into the idle
  // timeout while the server has yet to answer.
  if (dlnow != t->last_dl || ulnow != t->last_ul) {
    t->last_activity = now;
    // Reported only when the uploaded count has changed; body_size stands in while libcurl gives
    // no total.
    if (ulnow != t->last_ul && t->req->on_upload_progress)
      t->req->on_upload_progress(static_cast<uint64_t>(ulnow),
                                 ultotal > 0 ? static_cast<uint64_t>(ultotal) : t->body_size);
    t->last_dl = dlnow;
    t->last_ul = ulnow;
  } else if (t->opts->idle_timeout.count() > 0 && now - t->last_activity > t->opts->idle_timeout) {
    // Reached only with an idle_timeout above 0, so 0 switches the check off.
    t->idle_expired = true;
    return 1;
  }
  return 0;
}

// Takes the place of OpenSSL's own chain check: 1 accepts the peer, 0 rejects it and fails the
// handshake.
int verify_peer(X509_STORE_CTX* ctx, void* arg) {
  auto* t = static_cast<Transfer*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(ctx);
  // Recorded before the decision, so the fingerprint is known even for a certificate that is then
  // refused.
  t->verified_sha256 = cert_sha256(leaf);
  if (t->opts->accept_any_certificate) {
    // In this mode the chain is not examined: a pin, if given, decides alone. It is normalised
    // here because the options keep the caller's spelling.
    if (!t->opts->pinned_sha256.empty() && normalise_fingerprint(t->opts->pinned_sha256) != t->verified_sha256) {
      t->pin_mismatch = true;
      X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_REJECTED);
      return 0;
    }
    return 1;
  }
  // Without accept_any_certificate the usual verification runs and its verdict is passed on.
  return X509_verify_cert(ctx);
}

// libcurl calls this for a new TLS context after applying its own settings and before the
// handshake, so what is set here has the last word.
CURLcode on_ssl_ctx(CURL*, void* sslctx, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  auto* ctx = static_cast<SSL_CTX*>(sslctx);
  SSL_CTX_set_cert_verify_callback(ctx, verify_peer, t);
  // A pin is only enforced when OpenSSL acts on the verification result.
  if (t->opts->accept_any_certificate && !t->opts->pinned_sha256.empty())
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return CURLE_OK;
}

// build_error asks this only for codes without a case of their own, to tell a failed TLS setup
// from other failures.
bool is_tls_code(CURLcode c) {
  switch (c) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

std::string ms_text(std::chrono::milliseconds ms) {
  return std::to_string(ms.count()) + " ms";
}

// Turns a failed transfer into an error with its chain of causes, from the general to the
// specific. It queries t.curl, so it has to run before the handle is released.
HttpError build_error(CURLcode rc, const Transfer& t, const std::string& url) {
  const std::string shown = url_for_messages(url);
  HttpError e = HttpError::make(t.head_done ? "error reading response body for url (" + shown + ")"
                                            : "error sending request for url (" + shown + ")");
  e.curl_code = rc;
  e.head_received = t.head_done;
  long os_errno = 0;
  curl_easy_getinfo(t.curl, CURLINFO_OS_ERRNO, &os_errno);
  e.os_errno = static_cast<int>(os_errno);
  curl_off_t req_size = 0, ul = 0;
  long req_size_l = 0;
  curl_easy_getinfo(t.curl, CURLINFO_REQUEST_SIZE, &req_size_l);
  req_size = req_size_l;
  curl_easy_getinfo(t.curl, CURLINFO_SIZE_UPLOAD_T, &ul);
  // True as soon as there is a sign that bytes of the request left: an answer head, a request size
  // or uploaded bytes.
  e.request_sent = t.head_done || req_size > 0 || ul > 0;
  std::string detail = t.errbuf;

  // The callbacks' own reasons come first and return at once: libcurl's code for them says no more
  // than that a callback stopped the transfer.
  if (t.too_large) {
    e.body_too_large = true;
    e.caused_by("response body larger than " + std::to_string(t.req->max_body) + " bytes");
    return e;
  }
  if (t.stopped_by_caller) {
    e.cancelled = true;
    e.caused_by("request cancelled");
    return e;
  }
  if (t.idle_expired) {
    e.timeout = true;
    e.caused_by("operation timed out: no data for " + ms_text(t.opts->idle_timeout));
    return e;
  }
  if (t.pin_mismatch) {
    // Counts as a connection failure as well, since the handshake ended before a request could go
    // out.
    e.tls = e.connect = true;
    e.caused_by("tls handshake failed: the server certificate does not match the trusted fingerprint");
    e.caused_by(detail);
    return e;
  }

  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: {
      e.timeout = true;
      double connect_time = 0;
      curl_easy_getinfo(t.curl, CURLINFO_CONNECT_TIME, &connect_time);
      // A connect time of 0 means no connection came about, so the time was spent on lookup or
      // connecting. Otherwise the limit struck later and the error is not marked as a connect
      // error.
      if (connect_time <= 0 && !t.head_done) {
        e.connect = true;
        e.caused_by("operation timed out while connecting");
      } else {
        e.caused_by("operation timed out");
      }
      break;
    }
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      e.dns = e.connect = true;
      e.caused_by(std::string("dns error: failed to lookup address information for ") +
                  (rc == CURLE_COULDNT_RESOLVE_PROXY ? "the proxy" : host_of(url)));
      break;
    case CURLE_COULDNT_CONNECT:
      e.connect = true;
      // libcurl uses one code for every failed connect; the system's error number tells a refusal
      // from a missing route.
      if (os_errno == ECONNREFUSED) {
        e.refused = true;
        e.caused_by("error trying to connect: connection refused");
      } else if (os_errno == ENETUNREACH) {
        e.caused_by("error trying to connect: network is unreachable");
      } else if (os_errno == EHOSTUNREACH) {
        e.caused_by("error trying to connect: no route to host");
      } else {
        e.caused_by("error trying to connect");
      }
      break;
    case CURLE_PROXY:
      e.connect = true;
      e.caused_by("error connecting through the proxy");
      break;
    case CURLE_GOT_NOTHING:
      e.reset = true;
      e.caused_by("connection closed before message completed");
      break;
    case CURLE_PARTIAL_FILE:
      e.reset = true;
      e.caused_by("connection closed before message completed: body shorter than announced");
      break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      if (os_errno == ECONNRESET || os_errno == EPIPE) {
        e.reset = true;
        e.caused_by("connection reset by peer");
      } else {
        // Without a reset reported by the system, a broken connection counts as a reset only once
        // the answer head had arrived.
        e.reset = !t.head_done ? false : true;
        e.caused_by(rc == CURLE_RECV_ERROR ? "error reading from the connection" : "error writing to the connection");
      }
      // A failed receive means the exchange had got as far as waiting for the answer, so the
      // request counts as sent even if the counters show nothing.
      if (!e.request_sent && rc == CURLE_RECV_ERROR) e.request_sent = true;
      break;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      e.reset = true;
      e.caused_by("http2 error: stream closed before message completed");
      break;
    case CURLE_URL_MALFORMAT:
      e.caused_by("invalid url");
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      e.caused_by("unsupported url scheme");
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      e.cancelled = true;
      e.caused_by("request cancelled");
      break;
    case CURLE_READ_ERROR:
      e.caused_by("error reading the request body");
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      e.tls = e.connect = true;
      e.caused_by("invalid peer certificate: the certificate could not be verified");
      break;
    default:
      if (is_tls_code(rc)) {
        e.tls = e.connect = true;
        e.caused_by("tls handshake failed");
      } else {
        e.caused_by(curl_easy_strerror(rc));
      }
  }
  // libcurl's own sentence, then the system's.
  if (!detail.empty()) {
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    e.caused_by(detail);
  }
  // caused_by drops this sentence if libcurl's message was already the same text.
  if (os_errno) e.caused_by(os_error_text(static_cast<int>(os_errno)));
  return e;
}

}  // namespace

std::string url_for_messages(const std::string& url) {
  CurlUrl h(curl_url());
  if (!h || curl_url_set(h.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    // A text libcurl cannot parse is cut at the first "?" or "#" instead, so an error about a
    // malformed URL can still show it.
    size_t cut = url.find_first_of("?#");
    return url.substr(0, cut);
  }
  curl_url_set(h.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(h.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(h.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(h.get(), CURLUPART_FRAGMENT, nullptr, 0);
  char* out = nullptr;
  if (curl_url_get(h.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return url.substr(0, url.find_first_of("?#"));
  std::string s = out;
  // The string was allocated by libcurl and has to be freed by it, after the copy.
  curl_free(out);
  return s;
}

// ---------------------------------------------------------------------------------------------
// HttpClient

struct HttpClient::Impl {
  std::string ca_blob;  // system roots + extra roots, when extra roots were given
  std::string pin;
  // Guards idle, as send() may run on several threads at once. A handle that has been acquired
  // belongs to one transfer and needs no lock.
  std::mutex mu;
  // Handles waiting for reuse. Each keeps its open connections, so a later request to the same
  // server can skip connect and handshake.
  std::vector<CURL*> idle;

  CURL* acquire() {
    {
      std::lock_guard lk(mu);
      if (!idle.empty()) {
        // The most recently returned handle goes out first, as its connections are the likeliest
        // to be still open.
        CURL* c = idle.back();
        idle.pop_back();
        return c;
      }
    }
    // Creates a handle outside the lock when none is idle; the result may be null, which send()
    // checks.
    return curl_easy_init();
  }
  void release(CURL* c) {
    // Clears the options, among them pointers into the finished send(), but keeps live connections
    // and caches. Without it the next request would inherit this one's method, headers and
    // callbacks.
    curl_easy_reset(c);
    std::lock_guard lk(mu);
    // At most 16 handles stay idle, which bounds the connections kept open after a burst; further
    // ones are closed.
    if (idle.size() < 16) {
      idle.push_back(c);
      return;
    }
    curl_easy_cleanup(c);
  }
  ~Impl() {
    // Handles in use are not in this list, so running sends must have ended before the client goes
    // away.
    for (CURL* c : idle) curl_easy_cleanup(c);
  }
};

HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

// Checks the options once and throws HttpClientBuildError if they cannot work, so that a bad CA
// file or pin shows up here and not as a failed handshake later.
std::shared_ptr<HttpClient> HttpClient::create(ClientOptions options) {
  global_init();
  std::shared_ptr<HttpClient> c(new HttpClient(std::move(options)));
  const auto& o = c->options_;
  if (!o.extra_ca_file.empty()) {
    int err = 0;
    std::string extra = read_whole_file(o.extra_ca_file, err);
    if (err)
      throw HttpClientBuildError(HttpError::make("error building the http client")
                                     .caused_by("could not read the CA file " + o.extra_ca_file.string())
                                     .caused_by(os_error_text(err)));
    if (count_pem_certificates(extra) == 0)
      throw HttpClientBuildError(HttpError::make("error building the http client")
                                     .caused_by("no certificate found in " + o.extra_ca_file.string()));
    std::string system;
    const curl_version_info_data* vi = curl_version_info(CURLVERSION_NOW);
    // A CA blob replaces libcurl's default bundle, so the bundle's text is put in front of the
    // extra roots. If it cannot be read, the extra roots stand alone.
    if (vi && vi->cainfo) {
      int serr = 0;
      system = read_whole_file(vi->cainfo, serr);
    }
    c->impl_->ca_blob = system + "\n" + extra + "\n";
  }
  if (o.proxy_mode == ProxyMode::Explicit && o.proxy.empty())
    throw HttpClientBuildError(HttpError::make("error building the http client").caused_by("no proxy address given"));
  if (!o.pinned_sha256.empty()) {
    std::string pin = normalise_fingerprint(o.pinned_sha256);
    // SHA-256 has 32 bytes, hence 64 digits once colons and blanks are gone. Anything else could
    // not equal a certificate's fingerprint.
    if (pin.size() != 64 || pin.find_first_not_of("0123456789abcdef") != std::string::npos)
      throw HttpClientBuildError(HttpError::make("error building the http client")
                                     .caused_by("the pinned fingerprint is not a SHA-256 in hexadecimal"));
  }
  return c;
}

// Failures of the transfer come back in result.error. The response beside it keeps what had
// arrived, such as the head of an answer whose body broke off.
HttpResult HttpClient::send(const Request& req) const {
  HttpResult result;
  Response& resp = result.response;
  resp.url = req.url;

  // -1: no limit of our own.
  int64_t total_ms = req.total_timeout ? req.total_timeout->count()
                                       : (options_.total_timeout.count() > 0 ? options_.total_timeout.count() : -1);
  // The request's own limit wins over the client's, where 0 means none. A request's 0 is kept and
  // raised to 1 ms below.
  int64_t connect_ms = req.connect_timeout
                           ? req.connect_timeout->count()
                           : (options_.connect_timeout.count() > 0 ? options_.connect_timeout.count() : -1);
  // A request whose time is already used up fails without connecting. Handing 0 to libcurl would
  // mean the opposite, no limit.
  if (req.total_timeout && total_ms <= 0) {
    HttpError e = HttpError::make("error sending request for url (" + url_for_messages(req.url) + ")");
    e.timeout = true;
    e.caused_by("operation timed out");
    result.error = std::move(e);
    return result;
  }

  Transfer t;
  t.req = &req;
  t.opts = &options_;
  t.resp = &resp;
  CURL* curl = impl_->acquire();
  if (!curl) {
    result.error = HttpError::make("error sending request for url (" + url_for_messages(req.url) + ")")
                       .caused_by("could not create a transfer handle");
    return result;
  }
  t.curl = curl;

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
  // Closes the opened ranges on each way out of this function. It is declared after t and so is
  // destroyed first, while t.ranges still exists.
  struct CloseRanges {
    Transfer& t;
    ~CloseRanges() {
      for (const auto& r : t.ranges) ::close(r.fd);
    }
  } close_ranges{t};
  // One body source is used, in this order: ranges, then file, then memory.
  if (!req.body_ranges.empty()) {
    for (const auto& range : req.body_ranges) {
      const int fd = ::open(range.path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        // Saved at once, because releasing the handle and building the message may change errno.
        int err = errno;
        impl_->release(curl);
        result.error = HttpError::make("error sending request for url (" + url_for_messages(req.url) + ")")
                           .caused_by("could not open the body file " + range.path.string())
                           .caused_by(os_error_text(err));
        return result;
      }
      ::posix_fadvise(fd, static_cast<off_t>(range.offset), static_cast<off_t>(range.length), POSIX_FADV_SEQUENTIAL);
      // Entered only after a successful open, so CloseRanges meets valid descriptors alone, even
      // when a later range fails.
      t.ranges.push_back({fd, range.offset, range.length});
      t.body_size += range.length;
    }
  } else if (!req.body_file.empty()) {
    file.reset(std::fopen(req.body_file.c_str(), "rb"));
    if (!file) {
      int err = errno;
      impl_->release(curl);
      result.error = HttpError::make("error sending request for url (" + url_for_messages(req.url) + ")")
                         .caused_by("could not open the body file " + req.body_file.string())
                         .caused_by(os_error_text(err));
      return result;
    }
    std::error_code ec;
    t.body_size = std::filesystem::file_size(req.body_file, ec);
    t.file_body = file.get();
  } else if (req.body) {
    // Points at the request's own string without a copy, so the request must stay unchanged until
    // send() returns.
    t.mem_body = &*req.body;
    t.body_size = req.body->size();
  }
  // An empty string in req.body still counts as a body and is announced with length 0, unlike no
  // body at all.
  const bool has_body = !t.ranges.empty() || t.file_body || t.mem_body;

  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Redirects are left to send_following, where the policy can judge the target.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Despite its name this has to be 0: otherwise on_progress is not called, and with it go
  // cancelling, the idle timeout and upload progress.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // Keeps a proxy's reply to CONNECT away from on_header, which would take its "200" for the final
  // answer.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
  // Other schemes, such as file, fail with CURLE_UNSUPPORTED_PROTOCOL, which build_error has a
  // case for.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // HTTP/2 is offered during the TLS handshake only; plain http stays with HTTP/1.1.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                   options_.version == HttpVersion::Http1Only ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS);
  if (total_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total_ms));
  // libcurl reads 0 as its own default of several minutes, so a limit of 0 is raised to 1 ms.
  if (connect_ms >= 0)
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, connect_ms)));

  // TLS
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &t);
  if (!impl_->ca_blob.empty()) {
    // NOCOPY makes libcurl read straight from ca_blob, which lives as long as the client and is
    // not changed after create().
    curl_blob blob{impl_->ca_blob.data(), impl_->ca_blob.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (options_.accept_any_certificate) {
    // This makes OpenSSL ignore the verification result; on_ssl_ctx switches it on again when
    // there is a pin.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    // Every connection is checked against the pin: no resumed sessions that skip the check.
    if (!options_.pinned_sha256.empty()) curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  }

  // Proxy
  if (options_.proxy_mode == ProxyMode::None)
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  else if (options_.proxy_mode == ProxyMode::Explicit)
    curl_easy_setopt(curl, CURLOPT_PROXY, options_.proxy.c_str());

  // libcurl does not copy these lists, so they have to live until the transfer is over.
  Slist resolve, connect_to, headers;
  for (const auto& r : options_.resolve) slist_add(resolve, r);
  for (const auto& r : options_.connect_to) slist_add(connect_to, r);
  if (resolve) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve.get());
  if (connect_to) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to.get());

  bool has_content_type = false;
  for (const auto& [k, v] : options_.default_headers) {
    // "Name;" is libcurl's form for a field with an empty value; "Name:" would leave the field out
    // instead.
    slist_add(headers, v.empty() ? k + ";" : k + ": " + v);
    if (base::iequals_ascii(k, "content-type")) has_content_type = true;
  }
  for (const auto& [k, v] : req.headers) {
    slist_add(headers, v.empty() ? k + ";" : k + ": " + v);
    if (base::iequals_ascii(k, "content-type")) has_content_type = true;
  }
  if (!options_.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  if (has_body) {
    // No header of libcurl's own choosing on bodies.
    if (!has_content_type) slist_add(headers, "Content-Type:");
    // Without this libcurl may send "Expect: 100-continue" with a larger body and hold the body
    // back while it waits for the go-ahead.
    slist_add(headers, "Expect:");
  }
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (options_.cookies) options_.cookies->attach(curl);

  // Method and body
  if (req.method == "HEAD") {
    // Tells libcurl that no body follows the head; without it the transfer would wait for the
    // bytes that Content-Length announces. A body given with HEAD is not sent.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (has_body) {
    // POST mode provides the upload for other methods too; for PUT or PATCH the name alone is
    // replaced below.
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &t);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, on_seek);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, &t);
    // With the size known, HTTP/1.1 sends a Content-Length instead of a chunked body.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body_size));
    if (req.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  // The idle time starts now, so that time spent opening body files does not count towards it.
  t.last_activity = Clock::now();
  CURLcode rc = curl_easy_perform(curl);
  // Only the stop after the head that the caller asked for is forgiven; other write errors remain
  // errors.
  if (rc == CURLE_WRITE_ERROR && t.stopped_after_head) rc = CURLE_OK;
  if (rc != CURLE_OK) {
    result.error = build_error(rc, t, req.url);
  } else if (!t.head_done) {
    // A transfer that ended without an answer head (should not happen over HTTP).
    result.error = HttpError::make("error sending request for url (" + url_for_messages(req.url) + ")")
                       .caused_by("connection closed before message completed");
    result.error->reset = true;
  }
  // on_header sets the fingerprint when a head arrives. If the handshake failed earlier, this
  // still hands over that of the refused certificate.
  if (resp.peer_sha256.empty()) resp.peer_sha256 = t.verified_sha256;
  // The buffer is on this function's stack, while the handle lives on in the pool.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  impl_->release(curl);
  // Looks at the fields of the last head received. This also runs after a failure, so cookies from
  // an answer whose body broke off are saved.
  if (options_.cookies && resp.header("set-cookie")) options_.cookies->save();
  return result;
}

HttpResult HttpClient::send_following(const Request& request, const RedirectPolicy& policy) const {
  // The policy becomes the check in the rules; the other rules keep their defaults.
  RedirectRules rules;
  rules.check = policy;
  return http::send_following(*this, request, rules);
}

std::optional<std::string> resolve_reference(const std::string& base, const std::string& reference) {
  global_init();
  CurlUrl h(curl_url());
  if (!h) return std::nullopt;
  if (curl_url_set(h.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(h.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  char* out = nullptr;
  if (curl_url_get(h.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return std::nullopt;
  std::string s = out;
  curl_free(out);
  return s;
}

}  // namespace kestro::http
