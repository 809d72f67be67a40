// The store of bytes the page posts for a later command: whole round trips, the windows' walls,
// the bounds, the expiry of idle handles and odd handles.
#include "ipc/body_store.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

using kestro::ipc::BodyError;
using kestro::ipc::BodyLimits;
using kestro::ipc::BodyStore;
using namespace std::chrono_literals;

namespace {

int memory_file() {
  return ::memfd_create("body", MFD_CLOEXEC);
}

// A store with a clock the test moves.
struct Fixture {
  std::chrono::steady_clock::time_point now{};
  BodyStore store;
  explicit Fixture(BodyLimits limits = {}) : store(limits, memory_file, [this] { return now; }) {}
};

std::string read_all(BodyStore::Taken t) {
  std::string out(t.size, '\0');
  size_t at = 0;
  while (at < out.size()) {
    const ssize_t n = ::read(t.fd, out.data() + at, out.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  ::close(t.fd);
  out.resize(at);
  return out;
}

std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const BodyError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(BodyStore, PiecesAreTakenWholeOnceByTheirWindow) {
  Fixture f;
  const std::string bytes("%PDF\0\xff\n\r\x80 end", 14);  // NUL and bytes of no text
  const std::string h = f.store.open("main", bytes.size());
  EXPECT_TRUE(BodyStore::valid_handle(h));
  EXPECT_NE(f.store.open("main", 0), h);  // every handle is new

  EXPECT_EQ(f.store.append(h, "main", bytes.data(), 5), 5u);
  // another window neither adds to it nor takes it, nor learns that it exists
  EXPECT_EQ(refusal([&] { f.store.append(h, "convite", bytes.data(), 1); }), "unknown body");
  EXPECT_EQ(refusal([&] { f.store.take(h, "convite"); }), "unknown body");
  // not whole yet: refused, and kept for the rest
  EXPECT_EQ(refusal([&] { f.store.take(h, "main"); }), "the body has not arrived whole");
  EXPECT_EQ(f.store.append(h, "main", bytes.data() + 5, bytes.size() - 5), bytes.size());

  EXPECT_EQ(read_all(f.store.take(h, "main")), bytes);
  EXPECT_EQ(refusal([&] { f.store.take(h, "main"); }), "unknown body");
}

TEST(BodyStore, Bounds) {
  BodyLimits limits;
  limits.max_body = 100;
  limits.max_total = 250;
  limits.max_per_window = 3;
  Fixture f(limits);
  EXPECT_EQ(refusal([&] { f.store.open("main", 101); }), "the body is larger than the shell takes");
  f.store.open("main", 100);
  f.store.open("main", 100);
  EXPECT_EQ(refusal([&] { f.store.open("lumi", 51); }), "too many bytes waiting in the shell");
  f.store.open("main", 0);
  EXPECT_EQ(refusal([&] { f.store.open("main", 0); }), "too many bodies waiting for this window");
  EXPECT_NO_THROW(f.store.open("lumi", 50));  // the count is each window's own

  // more than announced: refused, and the handle is let go (its bytes would be wrong)
  Fixture g;
  const std::string h = g.store.open("main", 4);
  EXPECT_EQ(refusal([&] { g.store.append(h, "main", "12345", 5); }), "the body is larger than announced");
  EXPECT_EQ(refusal([&] { g.store.append(h, "main", "1234", 4); }), "unknown body");

  // no file for the bytes: refused, nothing kept
  BodyStore broken({}, [] { return -1; });
  EXPECT_EQ(refusal([&] { broken.open("main", 1); }), "unable to keep the body");
  EXPECT_EQ(broken.count(), 0u);
}

TEST(BodyStore, IdleHandlesAreLetGo) {
  BodyLimits limits;
  limits.idle = 60s;
  Fixture f(limits);
  const std::string never_used = f.store.open("main", 3);
  const std::string busy = f.store.open("main", 3);
  f.now += 40s;
  f.store.append(busy, "main", "a", 1);  // heard from: its wait starts again
  f.now += 30s;
  EXPECT_EQ(f.store.sweep(), 1u);
  EXPECT_EQ(refusal([&] { f.store.append(never_used, "main", "a", 1); }), "unknown body");
  f.store.append(busy, "main", "bc", 2);
  f.now += 60s;
  // every call looks first: an expired handle is gone even before a sweep
  EXPECT_EQ(refusal([&] { f.store.take(busy, "main"); }), "unknown body");
  EXPECT_EQ(f.store.count(), 0u);
}

TEST(BodyStore, ClosedWindowAndDroppedHandles) {
  Fixture f;
  const std::string a = f.store.open("main", 1), b = f.store.open("main", 1), c = f.store.open("lumi", 1);
  f.store.drop(a, "lumi");  // not its own: stays
  EXPECT_EQ(f.store.count(), 3u);
  f.store.drop(a, "main");
  f.store.drop_window("main");
  EXPECT_EQ(f.store.count(), 1u);
  EXPECT_EQ(refusal([&] { f.store.append(b, "main", "x", 1); }), "unknown body");
  EXPECT_NO_THROW(f.store.append(c, "lumi", "x", 1));
}

TEST(BodyStore, OddHandles) {
  Fixture f;
  const std::string h = f.store.open("main", 0);
  std::string upper = h;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string cases[] = {
      "",        h.substr(1), h + "0",           std::string(h).replace(3, 1, std::string(1, '\0')),
      "../" + h, h + "\n",    "g" + h.substr(1),
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(BodyStore::valid_handle(c)) << c;
    EXPECT_EQ(refusal([&] { f.store.take(c, "main"); }), "unknown body") << c;
  }
  if (upper != h) {
    EXPECT_FALSE(BodyStore::valid_handle(upper));
  }
  EXPECT_EQ(read_all(f.store.take(h, "main")), "");  // an empty body is a body
}

}  // namespace
