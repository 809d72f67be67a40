#pragma once
// The two protocols the web views load from: app://localhost/ (the embedded page) and
// asset://localhost/<percent-encoded absolute path> (local files inside the asset scope).
// Pure functions over their inputs, so they are tested without a window.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/embedded_files.h"
#include "shell/asset_scope.h"

namespace kestro::shell {

// An opened file and the bytes of it to send; the descriptor is closed with the last owner.
struct FileSpan {
  int fd = -1;
  uint64_t offset = 0, length = 0;
  FileSpan() = default;
  FileSpan(const FileSpan&) = delete;
  FileSpan& operator=(const FileSpan&) = delete;
  ~FileSpan();
};

struct ProtocolAnswer {
  int status = 200;
  std::string content_type;
  std::vector<uint8_t> body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<FileSpan> file;  // when set, the answer's body is this span (body stays empty)
};

inline constexpr std::string_view kStyleNoncePlaceholder = "__KESTRO_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__KESTRO_SCRIPT_NONCE__";

std::string content_type_for(std::string_view path);

// Serves one app:// path: lookup with fallbacks (as is, + ".html", + "/index.html", the page),
// content type, and for HTML the CSP header with the script hashes and a fresh style nonce.
ProtocolAnswer serve_app(const app::EmbeddedFileProvider& files, std::string_view path, const std::string& csp);

// A file of the asset scope, opened for reading: the name is checked against the scope, opened
// once (no link followed in its last component, never waiting on a FIFO or device) and what was
// opened is checked again, so a name swapped in between gains nothing. Only regular files; a name
// holding a NUL or not absolute is refused. status: 200 (file set), 403 (outside the scope or not
// a regular file) or 404 (missing).
struct ScopedFile {
  int status = 404;
  std::shared_ptr<FileSpan> file;  // the whole file (offset 0, length = size)
  uint64_t size = 0;
  std::filesystem::path real;   // what was opened, as the kernel names it
  bool named_in_scope = false;  // the name passed the scope (what it opened may still fail)
};
ScopedFile open_in_scope(const shell::AssetScope& scope, const std::string& path);

// Serves one asset:// path (still percent-encoded): 403 outside the scope or when not a
// regular file, 404 when missing. The file is opened first and what was opened is checked
// against the scope; the answer carries it as a FileSpan to be streamed, never read here whole.
// range_header: the request's Range header ("" when none).
ProtocolAnswer serve_asset(const shell::AssetScope& scope, std::string_view encoded_path,
                           std::string_view range_header = "");

// Whether a window may navigate to uri: our page always; a blank frame only until the first
// page has committed (page_committed); nothing else.
bool navigation_allowed(std::string_view uri, bool page_committed);

// One Range header against a file of size bytes: the first and last byte to send. nullopt for
// no range, a malformed one or several (the whole file is sent); unsatisfiable is set for a
// well-formed range that lies outside the file (416).
std::optional<std::pair<uint64_t, uint64_t>> parse_byte_range(std::string_view header, uint64_t size,
                                                              bool& unsatisfiable);

}  // namespace kestro::shell
