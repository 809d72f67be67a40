#pragma once
// Installing the managed ffmpeg/ffprobe from the pack the company publishes: manifest, pack
// download with a size cap and a running SHA-256, extraction, validation, installed.json.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ipc/bridge.h"
#include "base/json.h"
#include "http/http_client.h"

namespace kestro::mediatools {

inline constexpr uint64_t kMaxPackBytes = 419'430'400;  // 400 MiB

struct ManifestEntry {
  std::string url;
  std::optional<std::string> sha256;
  std::optional<std::string> ffmpeg;
  std::optional<std::string> ffprobe;
};

struct Manifest {
  std::string version;
  std::vector<std::pair<std::string, ManifestEntry>> platforms;  // later keys win on lookup
  const ManifestEntry* find(const std::string& platform) const;
};

// Parses the manifest document. Throws std::runtime_error with the reason.
Manifest parse_manifest(const std::string& text);

// Where the manifest lives and how the client reaches it. The shipped build uses the
// content-delivery host of the build settings; tests point it at a loopback server.
struct InstallSettings {
  std::string tools_host;  // lower case; pack addresses and every redirect must name it
  std::string manifest_url;
  http::ClientOptions client;
  uint64_t max_pack_bytes = kMaxPackBytes;
};
InstallSettings default_install_settings();
const InstallSettings& install_settings();
void set_install_settings_for_tests(InstallSettings s);

// Checks a pack address: absolute, https, on the tools host. Throws CommandError.
void check_pack_url(const std::string& url, const std::string& tools_host);

// A tool's file name as the manifest may give it: one path component (not "." or "..").
bool is_tool_name(const std::string& name);

// Copies the entries whose base name is one of `names` from the ZIP pack into dest.
// What is written is bounded by settings::unpack_limit of the pack's size. Throws CommandError
// with the installation's messages.
void extract_tools_pack(const std::filesystem::path& pack, const std::filesystem::path& dest,
                        const std::vector<std::string>& names);

// Lower-case hexadecimal text of bytes.
std::string hex_lower(const unsigned char* data, std::size_t size);

// The command: answers the status after a successful installation.
json ltv_tools_install(const ipc::ProgressChannel& progress);

}  // namespace kestro::mediatools
