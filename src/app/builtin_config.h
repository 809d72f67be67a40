#pragma once
// The application's built-in configuration, built once from constants and the build settings.
#include <string>
#include <vector>

#include "shell/config.h"

namespace kestro::app {

AppConfig build_app_config();
PackageInfo build_package_info();
DefaultIcon build_default_icon();

// The eleven connect-src https origins, in order, from the build settings.
std::vector<std::string> connect_src_origins();
// Origins of the loopback fakes admitted in a development build (empty in production).
std::vector<std::string> loopback_fake_origins();
std::string build_csp();

}  // namespace kestro::app
