#include "lumivardatv/put_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "base/build_settings.h"
#include "base/error.h"
#include "base/regular_file.h"
#include "base/utf8.h"
#include "http/fetch_scope.h"
#include "http/header_rules.h"
#include "http/url.h"
#include "lumivardatv/work_folder.h"

namespace kestro::lumivardatv {
namespace {

namespace fs = std::filesystem;

std::mutex& options_mutex() {
  static std::mutex mu;
  return mu;
}
std::optional<http::ClientOptions>& options_override() {
  static std::optional<http::ClientOptions> o;
  return o;
}

void send_progress(const ipc::ProgressChannel& ch, uint64_t sent, uint64_t total) {
  json rec = json::object();
  rec["sent"] = sent;
  rec["total"] = total;
  (void)ch.send(rec);
}

// A header that cannot go on the wire as one header line (a line break in it would start
// another header) is refused before anything is sent; one the client writes itself (Host,
// Content-Length, …) is dropped, as the page's fetch does.
std::optional<std::string> invalid_header(const std::string& name, const std::string& value) {
  if (name.empty()) return "invalid HTTP header name (empty)";
  if (!http::is_http_token(name)) return "invalid HTTP header name `" + name + "`";
  if (!http::is_http_field_value(value)) return "invalid HTTP header value for `" + name + "`";
  return std::nullopt;
}

// True when path, resolved, lies inside the package root (resolved).
bool inside_package_root(const fs::path& path) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(package_root(), ec);
  if (ec) return false;
  const fs::path rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

const std::string kOutside = "Caminho fora da pasta de trabalho.";

}  // namespace

http::ClientOptions put_client_options() {
  std::lock_guard lock(options_mutex());
  if (options_override()) return *options_override();
  http::ClientOptions o;
  o.connect_timeout = std::chrono::seconds(20);
  // a build for the loopback fakes trusts their CA (their HTTPS store of video packages)
  o.extra_ca_file = settings::fakes_ca_file();
  return o;
}

void set_put_client_options_for_tests(std::optional<http::ClientOptions> options) {
  std::lock_guard lock(options_mutex());
  options_override() = std::move(options);
}

json ltv_put_file(const PutFileArgs& args, const ipc::ProgressChannel& progress) {
  const auto url = http::parse_url(args.url);
  if (!url) throw CommandError("URL de envio inválida.");
  if (url->scheme != "https") throw CommandError("O envio direto exige HTTPS.");
  if (!http::query_has_param(url->query.value_or(""), "X-Amz-Signature"))
    throw CommandError("URL de envio sem assinatura.");
  if (!http::fetch_url_allowed(args.url)) throw CommandError("Endereço de envio não permitido.");

  // Only files of the package work folders go out: the name is checked before anything is
  // opened, and what was opened is checked again (a link swapped in meanwhile gains nothing).
  if (args.path.find('\0') == std::string::npos) {
    std::error_code ec;
    const fs::path named = fs::weakly_canonical(args.path, ec);
    if (ec || !fs::path(args.path).is_absolute() || !inside_package_root(named)) throw CommandError(kOutside);
  }

  // A regular file only (a FIFO would block, a device never ends), checked on the descriptor
  // that is then read.
  std::optional<base::InputFile> input;
  try {
    input.emplace(args.path);
  } catch (const base::FileError& e) {
    // A name that opens but is no regular file (a folder, a FIFO, a device) fails as a read.
    const bool opened = e.stage == base::FileError::Stage::Type;
    throw CommandError((opened ? "Falha ao ler " : "Falha ao abrir ") + base::printable_path(args.path) + ": " +
                       e.what());
  }
  const struct { int fd; } file{input->fd()};
  const uint64_t size = input->size();
  {
    std::error_code ec;
    const fs::path real = fs::read_symlink(input->proc_path(), ec);
    if (ec || !inside_package_root(real)) throw CommandError(kOutside);
  }

  std::shared_ptr<http::HttpClient> client;
  try {
    client = http::HttpClient::create(put_client_options());
  } catch (const http::HttpClientBuildError& e) {
    throw CommandError(e.error.joined());
  }

  http::Request req;
  req.method = "PUT";
  req.url = args.url;
  req.headers.emplace_back("Content-Type", args.content_type);
  if (args.extra_headers)
    for (const auto& [k, v] : *args.extra_headers)
      if (invalid_header(k, v) || !http::is_client_owned_header(k)) req.headers.emplace_back(k, v);

  uint64_t reported = 0;
  if (size <= kWholeFileLimit) {
    std::string body;
    body.resize(static_cast<std::size_t>(size));
    // Read as a whole, at most the size measured.
    std::size_t have = 0;
    while (have < body.size()) {
      const ssize_t got = ::pread(file.fd, body.data() + have, body.size() - have, static_cast<off_t>(have));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw CommandError("Falha ao ler " + args.path + ": " + os_error_text(errno));
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    body.resize(have);
    req.body = std::move(body);
  } else {
    // Streamed from the file; one progress record per 8 MiB handed over, the last chunk
    // possibly shorter.
    req.body_file = "/proc/self/fd/" + std::to_string(file.fd);
    req.on_upload_progress = [&](uint64_t sent, uint64_t) {
      while (reported < size && sent >= std::min(size, reported + kUploadChunk)) {
        reported = std::min(size, reported + kUploadChunk);
        send_progress(progress, reported, size);
      }
    };
  }

  std::string excerpt_bytes;
  int status = 0;
  req.on_head = [&](const http::Response& head) {
    status = head.status;
    return true;
  };
  req.on_data = [&](const char* data, std::size_t n) {
    // Only a refusal's body is shown, and only its start.
    if (status >= 200 && status <= 299) return true;
    if (excerpt_bytes.size() < kErrorExcerptChars * 4)
      excerpt_bytes.append(data, std::min(n, kErrorExcerptChars * 4 - excerpt_bytes.size()));
    return true;
  };

  for (const auto& [k, v] : req.headers)
    if (auto bad = invalid_header(k, v)) throw CommandError("Falha no envio: " + *bad);
  const http::HttpResult res = client->send(req);
  if (!res.ok()) throw CommandError("Falha no envio: " + res.error->joined());
  status = res.response.status;
  if (status >= 200 && status <= 299) {
    send_progress(progress, size, size);
    return json(nullptr);
  }
  // 300 characters take at most 1200 bytes of UTF-8: the kept bytes always hold them.
  const std::string text = base::utf8_lossy(excerpt_bytes);
  char code[16];
  std::snprintf(code, sizeof code, "%03d", status);
  throw CommandError(std::string("O storage recusou o envio (HTTP ") + code + "). " +
                     base::utf8_first(text, kErrorExcerptChars));
}

}  // namespace kestro::lumivardatv
