// The bytes endpoint's paths and its sender check.
#include "shell/body_route.h"

#include <gtest/gtest.h>

namespace kestro::shell {
namespace {

TEST(BodyRoute, Paths) {
  const std::string h(32, 'a');
  struct Case {
    std::string path;
    bool known, create;
    uint64_t size;
  } cases[] = {
      {"/__kestro/body/new/0", true, true, 0},
      {"/__kestro/body/new/136314880", true, true, 136314880},
      {"/__kestro/body/new/18446744073709551615", true, true, UINT64_MAX},
      {"/__kestro/body/" + h, true, false, 0},
      {"/__kestro/body/new/", false, false, 0},
      {"/__kestro/body/new/-1", false, false, 0},
      {"/__kestro/body/new/1e9", false, false, 0},
      {"/__kestro/body/new/99999999999999999999", false, false, 0},  // past 64 bits
      {"/__kestro/body/new/12/x", false, false, 0},
      {"/__kestro/body/" + h + "/", false, false, 0},
      {"/__kestro/body/" + h.substr(1) + "G", false, false, 0},
      {std::string("/__kestro/body/new/1\0", 21), false, false, 0},
      {"/__kestro/http/" + h, false, false, 0},
      {"/__kestro/body/", false, false, 0},
  };
  for (const auto& c : cases) {
    const auto p = parse_body_path(c.path);
    ASSERT_EQ(p.has_value(), c.known) << c.path;
    if (!p) continue;
    EXPECT_EQ(p->create, c.create) << c.path;
    EXPECT_EQ(p->size, c.size) << c.path;
    if (!c.create) {
      EXPECT_EQ(p->handle, h);
    }
  }
}

TEST(BodyRoute, OnlyTheApplicationsOwnPage) {
  struct Case {
    bool local;
    std::string origin, referer;
    bool allowed;
  } cases[] = {
      {true, "", "", true},
      {true, "app://localhost", "app://localhost/index.html?view=convite", true},
      {false, "", "app://localhost/index.html", false},  // another page shown in the window
      {true, "null", "", false},
      {true, "https://evil.example", "", false},
      {true, "app://localhost.evil", "", false},
      {true, "", "https://evil.example/app://localhost/", false},
      {true, "", "app://localhostx/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!body_sender_refusal(c.local, c.origin, c.referer).has_value(), c.allowed)
        << c.local << " " << c.origin << " " << c.referer;
}

}  // namespace
}  // namespace kestro::shell
