// The bytes address's paths, its sender check and the pieces it takes into the body store.
#include "shell/body_route.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ipc/body_store.h"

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

// Pieces handed by message, in order, become the handle's whole body; every refusal answers the
// status the page reads and leaves the other handles alone.
TEST(BodyRoute, PiecesGoIntoTheStoreInOrderAndRefusalsAnswerTheirStatus) {
  ipc::BodyLimits limits;
  limits.max_body = 64;
  ipc::BodyStore store(limits, [] { return ::memfd_create("body", MFD_CLOEXEC); });
  const std::string bytes(
      "%PDF\0\xff\n\r\x80"
      "end",
      12);
  const auto created = take_body_piece(store, "/__kestro/body/new/12", "main", bytes.data(), 5);
  ASSERT_EQ(created.status, 200) << created.text;
  EXPECT_TRUE(created.created);
  const std::string h = created.text;
  ASSERT_TRUE(ipc::BodyStore::valid_handle(h)) << h;
  const std::string at = "/__kestro/body/" + h;

  struct Case {
    std::string what, path, window;
    size_t from, size;
    int status;
    std::string text;
  } cases[] = {
      {"another window's handle", at, "convite", 5, 1, 404, "unknown body"},
      {"a handle nobody made", "/__kestro/body/" + std::string(32, '0'), "main", 5, 1, 404, "unknown body"},
      {"a path of nothing", "/__kestro/body/new/x", "main", 5, 1, 404, "unknown body"},
      {"a new body past the bound", "/__kestro/body/new/65", "main", 0, 1, 413,
       "the body is larger than the shell takes"},
      {"an empty piece", at, "main", 5, 0, 200, "5"},
      {"the next piece", at, "main", 5, 4, 200, "9"},
      {"the last piece", at, "main", 9, 3, 200, "12"},
  };
  for (const auto& c : cases) {
    const auto a = take_body_piece(store, c.path, c.window, bytes.data() + c.from, c.size);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.text, c.text) << c.what;
    EXPECT_FALSE(a.created) << c.what;
  }
  auto taken = store.take(h, "main");
  std::string got(taken.size, '\0');
  EXPECT_EQ(::read(taken.fd, got.data(), got.size()), static_cast<ssize_t>(got.size()));
  ::close(taken.fd);
  EXPECT_EQ(got, bytes);

  // more than announced: refused, and the handle is let go with its bytes
  const auto small = take_body_piece(store, "/__kestro/body/new/2", "main", bytes.data(), 1);
  ASSERT_EQ(small.status, 200);
  const auto past = take_body_piece(store, "/__kestro/body/" + small.text, "main", bytes.data(), 2);
  EXPECT_EQ(past.status, 413);
  EXPECT_EQ(past.text, "the body is larger than announced");
  EXPECT_EQ(take_body_piece(store, "/__kestro/body/" + small.text, "main", bytes.data(), 1).status, 404);
  // a first piece larger than its own announcement makes no handle that stays
  EXPECT_EQ(take_body_piece(store, "/__kestro/body/new/1", "main", bytes.data(), 2).status, 413);
  EXPECT_EQ(store.count(), 0u);
}

}  // namespace
}  // namespace kestro::shell
