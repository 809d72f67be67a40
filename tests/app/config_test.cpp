/*
 * Pins what the config builders return: identity, main window, package version, content security
 * policy and updater settings. Each test builds its own data, so they can run in any order. ASSERT
 * stops a test where later lines index or search on from the checked value; EXPECT lets it go on
 * and report further mismatches.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/builtin_config.h"
#include "base/build_settings.h"
#include "base/text_utils.h"

using namespace kestro::app;

TEST(Config, IdentityAndMainWindowAreWhatTheRestOfTheSystemReads) {
  const AppConfig c = build_app_config();
  EXPECT_EQ(c.version, kestro::settings::kAppVersion);
  EXPECT_EQ(c.identifier, "app.kestrolumivarda.uploader");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowOptions& m = c.windows[0];
  EXPECT_EQ(m.label, "main");
  EXPECT_EQ(m.url, "index.html");
  EXPECT_EQ(m.title, "Kestro Uploader");
  EXPECT_EQ(m.width, 460);
  EXPECT_EQ(m.height, 640);
  EXPECT_EQ(m.min_width, 460);
  EXPECT_EQ(m.min_height, 640);
  EXPECT_TRUE(m.center);
  EXPECT_FALSE(m.resizable);
  EXPECT_FALSE(m.decorations);
  const PackageInfo p = build_package_info();
  EXPECT_EQ(p.name, "Kestro Uploader");
  // The package holds the version as three numbers; joined with dots they must equal the version
  // string exactly, so a suffix in that string fails here.
  EXPECT_EQ(std::to_string(p.major) + "." + std::to_string(p.minor) + "." + std::to_string(p.patch),
            kestro::settings::kAppVersion);
  EXPECT_EQ(build_default_icon().rgba.size(), 4096u);
}

TEST(Config, PolicyHasElevenDirectivesInOrderWithElevenHttpsOrigins) {
  const std::string csp = build_csp();
  const std::vector<std::string> names = {"default-src", "script-src", "style-src",      "font-src",
                                          "img-src",     "media-src",  "connect-src",    "worker-src",
                                          "object-src",  "base-uri",   "frame-ancestors"};
  size_t pos = 0;
  for (const auto& n : names) {
    // The search resumes at the previous match, so a directive that is present but out of order is
    // not found.
    const auto at = csp.find(n + " ", pos);
    ASSERT_NE(at, std::string::npos) << n;
    pos = at;
  }
  // Semicolons stand only between directives: eleven need ten, so a trailing one fails.
  EXPECT_EQ(std::count(csp.begin(), csp.end(), ';'), 10);
  const auto origins = connect_src_origins();
  ASSERT_EQ(origins.size(), 11u);
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  for (const auto& o : origins) EXPECT_EQ(o.rfind("https://", 0), 0u) << o;
  EXPECT_EQ(origins.back(), "https://" + std::string(kestro::settings::kCdnHost));
  EXPECT_NE(csp.find("connect-src 'self' ipc: http://ipc.localhost asset: http://asset.localhost https://"),
            std::string::npos);
}

TEST(Config, UpdaterSettingsPointAtTheFeedAndCarryTheKey) {
  const AppConfig c = build_app_config();
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_EQ(c.updater.endpoints[0], std::string(kestro::settings::kUpdateFeedOrigin) + "/uploader-updates/latest.json");
  // the content host itself, except in a build for the loopback fakes (their content host)
  if (kestro::settings::kLoopbackFakeOrigins.empty())
    EXPECT_EQ(std::string(kestro::settings::kUpdateFeedOrigin), "https://" + std::string(kestro::settings::kCdnHost));
  else  // the fakes' content host, one of their origins
    EXPECT_THAT(kestro::base::split_setting_list(kestro::settings::kLoopbackFakeOrigins),
                ::testing::Contains(std::string(kestro::settings::kUpdateFeedOrigin)));
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
}
