#pragma once
// The two protocols the web views load from: app://localhost/ (the embedded page) and
// asset://localhost/<percent-encoded absolute path> (local files inside the asset scope).
// Pure functions over their inputs, so they are tested without a window.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/embedded_files.h"
#include "shell/asset_scope.h"

namespace kestro::shell {

struct ProtocolAnswer {
  int status = 200;
  std::string content_type;
  std::vector<uint8_t> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

inline constexpr std::string_view kStyleNoncePlaceholder = "__KESTRO_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__KESTRO_SCRIPT_NONCE__";

std::string content_type_for(std::string_view path);

// Serves one app:// path: lookup with fallbacks (as is, + ".html", + "/index.html", the page),
// content type, and for HTML the CSP header with the script hashes and a fresh style nonce.
ProtocolAnswer serve_app(const app::EmbeddedFileProvider& files, std::string_view path, const std::string& csp);

// Serves one asset:// path (still percent-encoded): 403 outside the scope, 404 when missing.
// range_header: the request's Range header ("" when none).
ProtocolAnswer serve_asset(const common::AssetScope& scope, std::string_view encoded_path,
                           std::string_view range_header = "");

std::string percent_decode(std::string_view s);

}  // namespace kestro::shell
