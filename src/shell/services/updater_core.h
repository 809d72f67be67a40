#pragma once
// Self-update: the feed, version comparison, minisign signatures (Ed25519 over the file, or over
// its BLAKE2b-512 hash) and the Linux install: the package is a .tar.gz of the installed
// application folder with its VERSION file, unpacked beside it and swapped in at once.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace kestro::shell::services::update {

struct UpdateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Semantic version (2.0.0): precedence ignores build metadata; a leading "v" is accepted.
struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers

  static std::optional<SemVer> parse(std::string_view text);
  int compare(const SemVer& other) const;  // <0, 0, >0
};
// True when remote is a higher version than current; throws UpdateError for a text that is not
// a version.
bool is_newer(std::string_view remote, std::string_view current);

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};
struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};
// Both accept the file's text, or the Base64 of the file's text (as the feed and the build
// settings carry them). Throw UpdateError.
MinisignKey parse_public_key(std::string_view text);
MinisignSignature parse_signature(std::string_view text);
// Verifies the file against the signature and the key; throws UpdateError with the reason.
void verify_file(const std::filesystem::path& file, const MinisignSignature& sig, const MinisignKey& key);

// One update offered by the feed.
struct UpdateInfo {
  std::string version, current_version, date, body;
  std::string url, signature;
  json raw;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // feed URLs, tried in order
  std::string pubkey;
  std::string current_version;
  std::string target = "linux-x86_64";  // key of the feed's platform list
  std::filesystem::path extra_ca_file;  // tests: a further trusted root
  std::chrono::milliseconds timeout{30000};
};

// Reads the feed (first endpoint that answers); nullopt when it offers no newer version.
std::optional<UpdateInfo> check(const UpdaterConfig& cfg);

// Progress of a download: Started (content length, 0 when unknown), Progress (bytes since the
// last report), Finished.
struct DownloadEvents {
  std::function<void(uint64_t content_length)> started;
  std::function<void(uint64_t chunk)> progress;
  std::function<void()> finished;
};
// Downloads the package into a temporary file beside dir, verifies its signature and answers the
// file. A package that fails the check is deleted and UpdateError thrown.
std::filesystem::path download(const UpdaterConfig& cfg, const UpdateInfo& info, const std::filesystem::path& dir,
                               const DownloadEvents& events, const std::atomic<bool>* cancel = nullptr);

// The file at the top of a package (beside the program) that holds its version. The package's
// signature covers it, so an old signed package cannot pass for a newer one.
inline constexpr const char* kPackageVersionFile = "VERSION";

// The versions a package must match: the one the feed announced and the running one.
struct VersionCheck {
  std::string announced, running;
};
// Throws UpdateError unless the package unpacked at root carries a version equal to the
// announced one and newer than the running one.
void check_package_version(const std::filesystem::path& root, const VersionCheck& versions);

// Unpacks a .tar.gz into the existing folder dest: regular files, folders and relative links
// that stay inside only; names that are absolute or climb with ".." are refused, as are devices,
// FIFOs and hard links; only permission bits are kept (no set-id bits, no owner). Stops with
// UpdateError once the unpacked bytes pass max_bytes. dest may hold a part of the package then.
void unpack_package(const std::filesystem::path& package, const std::filesystem::path& dest, uint64_t max_bytes);

// The key an installed package must be signed with and the feed's signature of it (each the
// file's text or its Base64).
struct PackageTrust {
  std::string pubkey;
  std::string signature;
};

// Verifies the package against trust once more, unpacks what was verified next to install_dir
// and swaps it in atomically. The package must hold exe_name (at its top or inside its one top
// folder) and carry a version that passes versions. On any failure nothing is changed. The
// unpacked size is bounded by settings::unpack_limit of the package's size.
void install(const std::filesystem::path& package, const std::filesystem::path& install_dir,
             const std::string& exe_name, const VersionCheck& versions, const PackageTrust& trust);

// The running program's folder and file name, and its arguments after argv[0].
struct SelfImage {
  std::filesystem::path dir;
  std::string exe_name;
  std::vector<std::string> args;
};
SelfImage current_image();

// Starts program with args in a session of its own (it outlives this process). Throws UpdateError.
void start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// Adjusts the settings and the program image before each use: end-to-end test builds point the
// feed, the key and the install folder at their own. Nothing is set in the shipped build.
void set_config_hook(std::function<void(UpdaterConfig&, SelfImage&)> hook);
void apply_config_hook(UpdaterConfig& cfg, SelfImage& self);

}  // namespace kestro::shell::services::update
