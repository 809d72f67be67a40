#include "shell/protocols.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/text_utils.h"
#include "shell/z85.h"

namespace kestro::shell {
namespace fs = std::filesystem;

std::string content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(path.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html"}, {"htm", "text/html"}, {"js", "text/javascript"}, {"mjs", "text/javascript"},
      {"css", "text/css"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"gif", "image/gif"}, {"webp", "image/webp"}, {"svg", "image/svg+xml"}, {"ico", "image/x-icon"},
      {"bmp", "image/bmp"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"heic", "image/heic"},
      {"json", "application/json"}, {"wasm", "application/wasm"}, {"woff", "font/woff"}, {"woff2", "font/woff2"},
      {"ttf", "font/ttf"}, {"txt", "text/plain"}, {"csv", "text/csv"}, {"pdf", "application/pdf"},
      {"mp4", "video/mp4"}, {"m4v", "video/mp4"}, {"mov", "video/quicktime"}, {"webm", "video/webm"},
      {"mkv", "video/x-matroska"}, {"m3u8", "application/vnd.apple.mpegurl"}, {"ts", "video/mp2t"},
      {"mp3", "audio/mpeg"}, {"wav", "audio/wav"},
  };
  for (const auto& [e, t] : kTypes)
    if (ext == e) return t;
  return "application/octet-stream";
}

namespace {

void replace_all(std::string& s, std::string_view what, const std::string& with) {
  for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
    s.replace(pos, what.size(), with);
}

// Appends sources to one directive of the policy.
std::string add_to_directive(const std::string& csp, std::string_view directive, const std::string& sources) {
  if (sources.empty()) return csp;
  const std::string head = std::string(directive) + " ";
  size_t pos = csp.find(head);
  while (pos != std::string::npos && pos != 0 && csp.compare(pos - 2, 2, "; ") != 0) pos = csp.find(head, pos + 1);
  if (pos == std::string::npos) return csp + "; " + std::string(directive) + " " + sources;
  size_t end = csp.find(';', pos);
  if (end == std::string::npos) end = csp.size();
  std::string out = csp;
  out.insert(end, " " + sources);
  return out;
}

}  // namespace

ProtocolAnswer serve_app(const app::EmbeddedFileProvider& files, std::string_view path, const std::string& csp) {
  std::string key(path);
  if (key.empty()) key = "index.html";
  std::optional<std::vector<uint8_t>> data;
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    data = files.get_file(candidate);
    if (data) {
      key = candidate;
      break;
    }
  }
  ProtocolAnswer a;
  if (!data) {
    a.status = 404;
    a.content_type = "text/plain";
    return a;
  }
  a.content_type = content_type_for(key);
  if (a.content_type == "text/html") {
    std::string page(data->begin(), data->end());
    std::string policy = csp;
    std::string script_sources;
    for (const auto& h : files.csp_hashes_for(key)) {
      if (h.kind != app::CspKind::Script) continue;
      if (!script_sources.empty()) script_sources += " ";
      script_sources += h.source;
    }
    if (page.find(kScriptNoncePlaceholder) != std::string::npos) {
      const std::string nonce = std::to_string(random_u64());
      replace_all(page, kScriptNoncePlaceholder, nonce);
      script_sources += (script_sources.empty() ? "'nonce-" : " 'nonce-") + nonce + "'";
    }
    policy = add_to_directive(policy, "script-src", script_sources);
    if (page.find(kStyleNoncePlaceholder) != std::string::npos) {
      const std::string nonce = std::to_string(random_u64());
      replace_all(page, kStyleNoncePlaceholder, nonce);
      policy = add_to_directive(policy, "style-src", "'nonce-" + nonce + "'");
    }
    a.body.assign(page.begin(), page.end());
    a.headers.emplace_back("Content-Security-Policy", policy);
  } else {
    a.body = std::move(*data);
  }
  return a;
}

ProtocolAnswer serve_asset(const common::AssetScope& scope, std::string_view encoded_path, std::string_view range) {
  ProtocolAnswer a;
  a.headers.emplace_back("Access-Control-Allow-Origin", "*");
  a.content_type = "text/plain";
  std::string path = common::percent_decode(encoded_path);
  if (path.empty() || path[0] != '/') path = "/" + path;
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec) {
    a.status = 404;
    return a;
  }
  if (!scope.is_allowed(real)) {
    a.status = 403;
    return a;
  }
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    a.status = 404;
    return a;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t start = 0, end = size ? size - 1 : 0;
  bool partial = false;
  if (range.rfind("bytes=", 0) == 0 && size > 0) {
    const std::string spec(range.substr(6));
    const auto dash = spec.find('-');
    if (dash != std::string::npos && spec.find(',') == std::string::npos) {
      const std::string a1 = spec.substr(0, dash), b1 = spec.substr(dash + 1);
      if (!a1.empty()) {
        start = std::strtoull(a1.c_str(), nullptr, 10);
        if (!b1.empty()) end = std::min<uint64_t>(std::strtoull(b1.c_str(), nullptr, 10), size - 1);
      } else if (!b1.empty()) {
        const uint64_t n = std::min<uint64_t>(std::strtoull(b1.c_str(), nullptr, 10), size);
        start = size - n;
      }
      partial = start <= end && start < size;
      if (!partial) {
        ::close(fd);
        a.status = 416;
        a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return a;
      }
    }
  }
  const uint64_t len = size ? end - start + 1 : 0;
  a.body.resize(len);
  uint64_t done = 0;
  while (done < len) {
    const ssize_t n = ::pread(fd, a.body.data() + done, len - done, static_cast<off_t>(start + done));
    if (n <= 0) break;
    done += static_cast<uint64_t>(n);
  }
  ::close(fd);
  a.body.resize(done);
  a.content_type = content_type_for(real.string());
  a.headers.emplace_back("Accept-Ranges", "bytes");
  if (partial) {
    a.status = 206;
    a.headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(start) + "-" + std::to_string(start + done - (done ? 1 : 0)) + "/" +
                               std::to_string(size));
  }
  return a;
}

}  // namespace kestro::shell
