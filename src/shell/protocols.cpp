/*
 * Answers requests for the application's embedded pages and for local files in the asset scope.
 * serve_app picks an embedded file and, for HTML, adds script hashes and fresh nonces to the
 * policy sent with it. serve_asset decodes a path, lets open_in_scope check and open it, then
 * narrows the FileSpan to what parse_byte_range read from the header. Its answer carries an open
 * descriptor instead of the bytes, and the descriptor is closed when the last shared owner of the
 * FileSpan goes.
 */
#include "shell/protocols.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/text_utils.h"
#include "shell/z85.h"

namespace kestro::shell {
namespace fs = std::filesystem;

// Goes by what follows the last dot of the whole path, in lower case: "a/B.JPG" gives image/jpeg.
// With no dot, or a dot only in a directory name, nothing in the table matches and the general
// binary type is answered.
std::string content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(path.substr(dot + 1));
  ext = base::to_lower_ascii(ext);
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html"},      {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"}, {"css", "text/css"},          {"png", "image/png"},
      {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},     {"svg", "image/svg+xml"},     {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},       {"tif", "image/tiff"},        {"tiff", "image/tiff"},
      {"heic", "image/heic"},     {"json", "application/json"}, {"wasm", "application/wasm"},
      {"woff", "font/woff"},      {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
      {"txt", "text/plain"},      {"csv", "text/csv"},          {"pdf", "application/pdf"},
      {"mp4", "video/mp4"},       {"m4v", "video/mp4"},         {"mov", "video/quicktime"},
      {"webm", "video/webm"},     {"mkv", "video/x-matroska"},  {"m3u8", "application/vnd.apple.mpegurl"},
      {"ts", "video/mp2t"},       {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
  };
  for (const auto& [e, t] : kTypes)
    if (ext == e) return t;
  return "application/octet-stream";
}

namespace {

void replace_all(std::string& s, std::string_view what, const std::string& with) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
    s.replace(pos, what.size(), with);
}

// Appends sources to one directive of the policy.
std::string add_to_directive(const std::string& csp, std::string_view directive, const std::string& sources) {
  if (sources.empty()) return csp;
  // The trailing space keeps "script-src" from matching the start of "script-src-elem".
  const std::string head = std::string(directive) + " ";
  size_t pos = csp.find(head);
  while (pos != std::string::npos && pos != 0 && csp.compare(pos - 2, 2, "; ") != 0) pos = csp.find(head, pos + 1);
  if (pos == std::string::npos) return csp + "; " + std::string(directive) + " " + sources;
  size_t end = csp.find(';', pos);
  if (end == std::string::npos) end = csp.size();
  std::string out = csp;
  // Goes in just before the directive's semicolon, or at the end of the policy: adding 'x' to
  // "script-src 'self'; img-src *" gives "script-src 'self' 'x'; img-src *".
  out.insert(end, " " + sources);
  return out;
}

}  // namespace

ProtocolAnswer serve_app(const app::EmbeddedFileProvider& files, std::string_view path, const std::string& csp) {
  std::string key(path);
  if (key.empty()) key = "index.html";
  std::optional<std::vector<uint8_t>> data;
  // "/about" is tried as "/about", "/about.html", "/about/index.html" and at last "/index.html".
  // An unknown path therefore gets the root page, and 404 is left for when that cannot be read
  // either.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    data = files.get_file(candidate);
    if (data) {
      // The content type and the script hashes below must follow the file that was found, not the
      // path asked for.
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
    // The policy gets a nonce only if the page has the placeholder. The same number has to stand
    // in both, or the browser would refuse the script; it is drawn anew for each answer.
    if (page.find(kScriptNoncePlaceholder) != std::string::npos) {
      const std::string nonce = std::to_string(random_u64());
      replace_all(page, kScriptNoncePlaceholder, nonce);
      script_sources += (script_sources.empty() ? "'nonce-" : " 'nonce-") + nonce + "'";
    }
    // Hashes and nonce are added in one go; with neither, the policy stays as it was.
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

// The closing slash is part of the test, so a host that merely begins with "localhost" does not
// match. about:blank passes only until a page has been committed.
bool navigation_allowed(std::string_view uri, bool page_committed) {
  if (uri.starts_with("app://localhost/")) return true;
  return !page_committed && uri == "about:blank";
}

FileSpan::~FileSpan() {
  if (fd >= 0) ::close(fd);
}

// Has three outcomes: a pair of inclusive offsets; nullopt with unsatisfiable set, which
// serve_asset answers with 416; or plain nullopt, where the header is ignored and the whole file
// is served. For 1000 bytes, "bytes=0-99" gives {0, 99}, "bytes=-100" gives {900, 999} and
// "bytes=1000-" is unsatisfiable.
std::optional<std::pair<uint64_t, uint64_t>> parse_byte_range(std::string_view header, uint64_t size,
                                                              bool& unsatisfiable) {
  unsatisfiable = false;
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  // A run of digits, saturated at the largest value; nullopt for anything else.
  auto number = [](std::string_view t) -> std::optional<uint64_t> {
    if (t.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return std::nullopt;
      const uint64_t d = static_cast<uint64_t>(c - '0');
      // Saturating instead of failing lets a huge end be cut to the last byte further down, and
      // makes a huge start count as past the end.
      v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
    }
    return v;
  };
  header = trim(header);
  const size_t eq = header.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view unit = trim(header.substr(0, eq));
  if (unit.size() != 5 || !std::equal(unit.begin(), unit.end(), "bytes",
                                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
    return std::nullopt;
  const std::string_view spec = trim(header.substr(eq + 1));
  // Several ranges would need a multipart answer: the whole file is answered instead.
  if (spec.find(',') != std::string_view::npos) return std::nullopt;
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = spec.substr(0, dash), last = spec.substr(dash + 1);
  if (first.empty()) {  // suffix: the last N bytes
    const auto n = number(last);
    if (!n) return std::nullopt;
    if (*n == 0 || size == 0) {
      unsatisfiable = true;
      return std::nullopt;
    }
    // The min keeps the subtraction from wrapping when more is asked than there is: the last 500
    // of 200 bytes gives {0, 199}. An empty file has already returned above, so size - 1 is valid.
    return std::pair{size - std::min(*n, size), size - 1};
  }
  const auto a = number(first);
  if (!a) return std::nullopt;
  // Stands for an open end such as "500-"; the last line cuts it to the final byte.
  uint64_t b = UINT64_MAX;
  if (!last.empty()) {
    const auto parsed = number(last);
    // An end before the start makes the header malformed, so it is ignored and does not count as
    // unsatisfiable.
    if (!parsed || *parsed < *a) return std::nullopt;
    b = *parsed;
  }
  // Catches an empty file too, since any start is then past the end, and so keeps size - 1 below
  // from wrapping.
  if (*a >= size) {
    unsatisfiable = true;
    return std::nullopt;
  }
  return std::pair{*a, std::min(b, size - 1)};
}

namespace {

// Opens path for reading without following a link in its last component and without waiting
// on a FIFO or device. A link is resolved once and its target opened the same way; what was
// opened is checked afterwards, so a link swapped in between gains nothing.
int open_no_wait(const std::string& path) {
  // O_NOFOLLOW makes open fail with ELOOP on a link, which the branch below depends on. O_CLOEXEC
  // keeps the descriptor from programs started later, and O_NOCTTY keeps a terminal from becoming
  // the controlling one.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = ::open(path.c_str(), kFlags);
  if (fd < 0 && errno == ELOOP) {
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    if (ec) {
      // open_in_scope reads errno after a failure, so a link that cannot be resolved ends as 404
      // there.
      errno = ENOENT;
      return -1;
    }
    fd = ::open(target.c_str(), kFlags);
  }
  return fd;
}

// The path the kernel holds for an open descriptor.
std::optional<fs::path> real_path_of(int fd) {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  // Descriptors without a path, such as pipes, read as names like "pipe:[123]"; the test for a
  // leading slash drops them.
  if (ec || p.empty() || p.native()[0] != '/') return std::nullopt;
  return p;
}

}  // namespace

ScopedFile open_in_scope(const shell::AssetScope& scope, const std::string& path) {
  ScopedFile out;
  // The status is set ahead of each stage so that every early return carries the right one: 404
  // until the name resolves, 403 until all checks have passed, then 200.
  out.status = 404;
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return out;
  // First by name, so nothing outside the scope is even opened...
  std::error_code ec;
  const fs::path named = fs::canonical(path, ec);
  if (ec) return out;
  out.status = 403;
  if (!scope.is_allowed(named)) return out;
  out.named_in_scope = true;
  // ...then by what was actually opened.
  auto file = std::make_shared<FileSpan>();
  file->fd = open_no_wait(named.string());
  if (file->fd < 0) {
    out.status = errno == ENOENT ? 404 : 403;
    return out;
  }
  struct stat st {};
  auto real = real_path_of(file->fd);
  // These checks look at the descriptor, so they hold for the file that will be read even if the
  // name has since come to mean another. A failure leaves the status at 403, and dropping the
  // FileSpan closes the descriptor.
  if (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode) || !real || !scope.is_allowed(*real)) return out;
  // Reads of a regular file never wait on a writer: the descriptor may block from here on.
  const int flags = ::fcntl(file->fd, F_GETFL);
  if (flags >= 0) ::fcntl(file->fd, F_SETFL, flags & ~O_NONBLOCK);
  out.status = 200;
  out.size = static_cast<uint64_t>(st.st_size);
  out.real = std::move(*real);
  // The span starts as the whole file; serve_asset narrows it when a range was asked for.
  file->length = out.size;
  out.file = std::move(file);
  return out;
}

ProtocolAnswer serve_asset(const shell::AssetScope& scope, std::string_view encoded_path, std::string_view range) {
  ProtocolAnswer a;
  a.headers.emplace_back("Access-Control-Allow-Origin", "*");
  a.content_type = "text/plain";
  std::string path = base::percent_decode(encoded_path);
  // open_in_scope takes absolute paths only, so a missing leading slash is put back.
  if (path.empty() || path[0] != '/') path = "/" + path;
  ScopedFile opened = open_in_scope(scope, path);
  if (!opened.file) {
    a.status = opened.status;
    return a;
  }
  auto file = std::move(opened.file);
  const uint64_t size = opened.size;
  bool unsatisfiable = false;
  std::optional<std::pair<uint64_t, uint64_t>> span;
  if (!range.empty()) span = parse_byte_range(range, size, unsatisfiable);
  if (unsatisfiable) {
    a.status = 416;
    a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return a;
  }
  // Uses the resolved path, so a link gets the type of its target's extension.
  a.content_type = content_type_for(opened.real.string());
  a.headers.emplace_back("Accept-Ranges", "bytes");
  // An empty file has no last byte, so 0 fills the place; without a span, the length below comes
  // from size and not from this pair.
  const auto [first, last] = span.value_or(std::pair<uint64_t, uint64_t>{0, size ? size - 1 : 0});
  file->offset = first;
  // Both ends are inclusive, hence the + 1: 100 to 199 is 100 bytes.
  file->length = span ? last - first + 1 : size;
  if (span) {
    a.status = 206;
    a.headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  }
  a.file = std::move(file);
  return a;
}

}  // namespace kestro::shell
