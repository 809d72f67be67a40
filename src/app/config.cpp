/*
 * Turns constants and build settings into the window setup, content security policy, updater
 * settings, package data and icon. build_app_config calls build_csp, which joins both origin lists
 * into one policy string. Nothing is cached here: each call returns a fresh value.
 */
#include "app/builtin_config.h"

#include <cmath>

#include "base/build_settings.h"
#include "base/paths.h"
#include "base/text_utils.h"
#include "http/url.h"

namespace kestro::app {

std::vector<std::string> connect_src_origins() {
  using namespace settings;
  const std::string store(kObjectStoreDomain);
  return {
      "https://" + http::host_of(kApiBases[0], true),
      "https://" + http::host_of(kApiBases[1], true),
      "https://*." + std::string(kSecondDomain),
      "https://" + http::host_of(kApiBases[2], true),
      "https://*." + std::string(kMainDomain),
      "https://*." + store,
      "https://*.s3." + store,
      "https://s3.*." + store,
      "https://*." + std::string(kCspExtraDomain),
      "https://" + std::string(kSpeedTestHost),
      "https://" + std::string(kCdnHost),
  };
}

std::vector<std::string> loopback_fake_origins() {
  return base::split_setting_list(settings::kLoopbackFakeOrigins);
}

std::string build_csp() {
  std::string connect = std::string("'self' ipc: ") + kIpcOrigin + " asset: " + kAssetOrigin;
  for (const auto& o : connect_src_origins()) connect += " " + o;
  std::string fakes;
  // Each origin brings its own leading space, so an empty list leaves the directives below
  // unchanged.
  for (const auto& o : loopback_fake_origins()) fakes += " " + o;
  connect += fakes;
  const std::vector<std::pair<std::string, std::string>> directives = {
      {"default-src", std::string("'self' ipc: ") + kIpcOrigin},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"font-src", "'self' data:"},
      {"img-src", std::string("'self' asset: ") + kAssetOrigin + " data: blob: https:" + fakes},
      {"media-src", std::string("'self' asset: ") + kAssetOrigin + " blob: https:" + fakes},
      {"connect-src", connect},
      {"worker-src", "'self' blob:"},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
      {"frame-ancestors", "'none'"},
  };
  std::string out;
  for (const auto& [name, sources] : directives) {
    // The separator goes before each directive except the first, so the policy has no trailing
    // semicolon.
    if (!out.empty()) out += "; ";
    out += name + " " + sources;
  }
  return out;
}

AppConfig build_app_config() {
  AppConfig c;
  c.version = std::string(settings::kAppVersion);
  c.identifier = base::kAppIdentifier;
  WindowOptions main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Kestro Uploader";
  main.width = 460;
  main.height = 640;
  main.min_width = 460;
  main.min_height = 640;
  main.center = true;
  main.resizable = false;
  main.decorations = false;
  c.windows.push_back(main);
  c.csp = build_csp();
  c.updater.endpoints = {std::string(settings::kUpdateFeedOrigin) + std::string(settings::kUpdateFeedPath)};
  c.updater.pubkey = std::string(settings::kUpdaterPubkey);
  return c;
}

PackageInfo build_package_info() {
  PackageInfo p;
  p.name = "Kestro Uploader";
  p.version = std::string(settings::kAppVersion);
  p.major = settings::kAppVersionMajor;
  p.minor = settings::kAppVersionMinor;
  p.patch = settings::kAppVersionPatch;
  return p;
}

// The application icon drawn at build time: a rounded blue tile with a white upward arrow.
DefaultIcon build_default_icon() {
  DefaultIcon icon;
  icon.rgba.resize(32 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Rows run top to bottom, four bytes per pixel: x = 1, y = 2 starts at byte 260.
      uint8_t* px = &icon.rgba[(y * 32 + x) * 4];
      // 15.5 is the centre of a 32-pixel side. Within 10 of it the excess is zero, so only the
      // corners curve, with radius 5. At x = 0 the excess is 5.5 and 30.25 > 25, so the outermost
      // pixels stay transparent; x = 1 gives 20.25 and is filled in the middle rows.
      const double dx = std::max(0.0, std::fabs(x - 15.5) - 10.0), dy = std::max(0.0, std::fabs(y - 15.5) - 10.0);
      const bool inside = dx * dx + dy * dy <= 25.0;
      const bool shaft = x >= 14 && x <= 17 && y >= 10 && y <= 24;
      // The head widens by one pixel per side on each row: x 15 to 16 at y = 7, x 8 to 23 at y =
      // 14.
      const bool head = y >= 7 && y <= 14 && std::abs(x - 15.5) <= (y - 6);
      if (!inside) {
        px[0] = px[1] = px[2] = px[3] = 0;
      } else if (shaft || head) {
        px[0] = px[1] = px[2] = 255;
        px[3] = 255;
      } else {
        px[0] = 0x25;
        px[1] = 0x63;
        px[2] = 0xeb;
        px[3] = 255;
      }
    }
  }
  return icon;
}

}  // namespace kestro::app
