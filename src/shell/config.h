#pragma once
// The application's configuration as the shell reads it: identity, windows, the content-security
// policy, the asset protocol and the updater settings. Read-only once built.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace kestro::app {

// Window options: the keys the configuration and the page's child windows use.
struct WindowOptions {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title = "Kestro Uploader";
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool visible = true, focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

struct PackageInfo {
  std::string name, version;
  int major = 0, minor = 0, patch = 0;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
};

struct AppConfig {
  std::string version;
  std::string identifier;
  std::vector<WindowOptions> windows;
  std::string csp;  // the policy without per-answer hashes and nonces
  UpdaterSettings updater;
};

struct DefaultIcon {
  uint32_t width = 32, height = 32;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

// Origins of the shell's own protocols, as the policy names them.
inline constexpr const char* kIpcOrigin = "http://ipc.localhost";
inline constexpr const char* kAssetOrigin = "http://asset.localhost";

}  // namespace kestro::app
