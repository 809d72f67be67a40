// The bytes address's paths, its sender check and the pieces it takes into the body store; the
// way back: who may have a local file opened, and what is opened.
#include "shell/body_route.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ipc/body_store.h"
#include "shell/file_route.h"
#include "support/bridge_harness.h"

namespace kestro::shell {
namespace {

// Every row goes through parse_body_path. A path under new/ announces a size in plain decimal
// digits, and an accepted path without new/ names a handle and keeps size 0. UINT64_MAX parses, so
// the bound on a body's size is not applied here but when a piece is taken.
TEST(BodyRoute, Paths) {
  const std::string h(32, 'a');
  // The row with "\0" gives its length, 21, because the path is 20 characters plus the NUL. Built
  // from the literal alone it would stop at the NUL and become the valid path new/1.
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
    // A refused path has no value, so reading p->create after it would be undefined.
    if (!p) continue;
    EXPECT_EQ(p->create, c.create) << c.path;
    EXPECT_EQ(p->size, c.size) << c.path;
    // Only a path to an existing body carries a handle to compare.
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
  // With 64 as the bound, the 65 announced further down is the smallest size that must answer 413.
  limits.max_body = 64;
  // The store gets its descriptors from this function; memfd_create gives a file in memory, so no
  // body touches the disk.
  ipc::BodyStore store(limits, [] { return ::memfd_create("body", MFD_CLOEXEC); });
  // The length is given because the text holds a NUL: 9 bytes up to \x80 plus "end" make 12. The
  // literal is split there because the hex escape would otherwise swallow the "e" of "end".
  const std::string bytes(
      "%PDF\0\xff\n\r\x80"
      "end",
      12);
  // The first call both announces 12 bytes and hands over 5 of them. Its text is the new handle,
  // while later pieces answer with the running total.
  const auto created = take_body_piece(store, "/__kestro/body/new/12", "main", bytes.data(), 5);
  ASSERT_EQ(created.status, 200) << created.text;
  EXPECT_TRUE(created.created);
  const std::string h = created.text;
  ASSERT_TRUE(ipc::BodyStore::valid_handle(h)) << h;
  const std::string at = "/__kestro/body/" + h;

  // The rows share one store and run in order. The refused ones come first, so a byte they wrongly
  // stored would show in the totals that follow: 5 + 0 = 5, 5 + 4 = 9, 9 + 3 = 12.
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
  // The descriptor now belongs to the test, which closes it. It is read without a seek, so take
  // has to hand it over positioned at the first byte.
  auto taken = store.take(h, "main");
  std::string got(taken.size, '\0');
  EXPECT_EQ(::read(taken.fd, got.data(), got.size()), static_cast<ssize_t>(got.size()));
  ::close(taken.fd);
  EXPECT_EQ(got, bytes);

  // more than announced: refused, and the handle is let go with its bytes
  const auto small = take_body_piece(store, "/__kestro/body/new/2", "main", bytes.data(), 1);
  // One byte of the two announced is in; the next piece brings 2 more, and 1 + 2 = 3 passes the
  // announcement.
  ASSERT_EQ(small.status, 200);
  const auto past = take_body_piece(store, "/__kestro/body/" + small.text, "main", bytes.data(), 2);
  EXPECT_EQ(past.status, 413);
  EXPECT_EQ(past.text, "the body is larger than announced");
  EXPECT_EQ(take_body_piece(store, "/__kestro/body/" + small.text, "main", bytes.data(), 1).status, 404);
  // a first piece larger than its own announcement makes no handle that stays
  EXPECT_EQ(take_body_piece(store, "/__kestro/body/new/1", "main", bytes.data(), 2).status, 413);
  // Nothing stays behind: the finished body left with take, and the refused ones were dropped.
  EXPECT_EQ(store.count(), 0u);
}

// A page's ask for a local file, decided as the shell does: the key and the window first, then the
// file opened with the asset scheme's checks. Only a regular file of the scope comes back open.
TEST(FileRoute, OnlyTheApplicationsOwnPageWithTheKeyHasFilesOfTheScopeOpened) {
  namespace fs = std::filesystem;
  // Inside kestro, testing means kestro::testing and not GoogleTest's namespace, which has a
  // TempDir of its own.
  testing::TempDir dir;
  fs::create_directories(dir / "fotos/sub");
  // The folder and the FIFO have .jpg names, so a check of the extension alone would let them
  // through.
  fs::create_directories(dir / "fotos/pasta.jpg");
  // Each file holds its own relative name, which later tells which file was really opened. The
  // stream is a temporary, so the bytes are written out by the end of the statement.
  for (const char* f : {"fotos/a.jpg", "fotos/sub/b.jpg", "fora.jpg"}) std::ofstream(dir / f) << "bytes of " << f;
  fs::create_symlink(dir / "fora.jpg", dir / "fotos/link-fora.jpg");
  fs::create_symlink(dir / "fotos/a.jpg", dir / "fotos/link-dentro.jpg");
  ASSERT_EQ(::mkfifo((dir / "fotos/pipe.jpg").c_str(), 0600), 0);
  AssetScope scope;
  // The false keeps the grant to the folder's direct files, which is why fotos/sub/b.jpg is
  // refused.
  scope.allow_dir(dir / "fotos", false);
  const std::string key = "k3y-0f-the-5hell-0k!";
  const std::string outside_text = "the file is outside the asset scope or not a regular file";
  struct Case {
    // key is what the page presents and call_key what the shell holds. Two empty keys are equal
    // and must still be refused.
    std::string what, key, call_key;
    bool local;
    std::string path;
    int status;
    std::string text, opened;  // opened: the real file handed back
  } cases[] = {
      {"a file of the scope", key, key, true, dir / "fotos/a.jpg", 200, "", "fotos/a.jpg"},
      {"a link that stays inside", key, key, true, dir / "fotos/link-dentro.jpg", 200, "", "fotos/a.jpg"},
      {"a wrong key", "0" + key.substr(1), key, true, dir / "fotos/a.jpg", 403, "the call key is wrong", ""},
      {"no key", "", key, true, dir / "fotos/a.jpg", 403, "the call key is wrong", ""},
      {"a shell without a key", "", "", true, dir / "fotos/a.jpg", 403, "the call key is wrong", ""},
      {"another page in the window", key, key, false, dir / "fotos/a.jpg", 403,
       "files are only read for the application's own page", ""},
      {"outside the scope", key, key, true, dir / "fora.jpg", 403, outside_text, ""},
      {"a sub-folder of a folder allowed alone", key, key, true, dir / "fotos/sub/b.jpg", 403, outside_text, ""},
      {"a way out by ..", key, key, true, dir / "fotos/../fora.jpg", 403, outside_text, ""},
      {"a link out of the scope", key, key, true, dir / "fotos/link-fora.jpg", 403, outside_text, ""},
      {"a folder", key, key, true, dir / "fotos/pasta.jpg", 403, outside_text, ""},
      {"a FIFO, without waiting for a writer", key, key, true, dir / "fotos/pipe.jpg", 403, outside_text, ""},
      {"a device", key, key, true, "/dev/zero", 403, outside_text, ""},
      {"a missing file", key, key, true, dir / "fotos/nada.jpg", 404, "the file does not exist", ""},
      {"a relative name", key, key, true, "fotos/a.jpg", 404, "the file does not exist", ""},
  };
  for (const auto& c : cases) {
    FileAnswer a;
    // The refusal fills only the BytesAnswer part, so the file pointer stays as constructed, null.
    // The scope is not consulted at all when the key or the window is refused.
    if (auto refusal = file_reader_refusal(c.key, c.call_key, c.local))
      static_cast<BytesAnswer&>(a) = *refusal;
    else
      a = open_file_for_page(scope, c.path);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.text, c.text) << c.what;
    ASSERT_EQ(a.file != nullptr, !c.opened.empty()) << c.what;
    if (!a.file) continue;
    // what goes back is the file itself, from its first byte: its bytes are the file's
    const std::string expected = "bytes of " + c.opened;
    EXPECT_EQ(a.file->offset, 0u) << c.what;
    // For fotos/a.jpg that is 9 + 11 = 20 bytes.
    EXPECT_EQ(a.file->length, expected.size()) << c.what;
    // The 8 spare bytes let a file longer than expected show up as a mismatch instead of being cut
    // to fit.
    std::string got(expected.size() + 8, '\0');
    const ssize_t n = ::pread(a.file->fd, got.data(), got.size(), 0);
    // A failed read gives -1, which as a size would be enormous; it becomes an empty text and
    // fails the comparison.
    got.resize(n < 0 ? 0 : static_cast<size_t>(n));
    EXPECT_EQ(got, expected) << c.what;
    struct stat st {};
    EXPECT_EQ(::fstat(a.file->fd, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    // Opening with O_NONBLOCK is the usual way not to hang on a FIFO, so the flag must be gone
    // from the descriptor handed back.
    EXPECT_EQ(::fcntl(a.file->fd, F_GETFL) & O_NONBLOCK, 0) << c.what << ": its reads must wait for the disk";
  }
}

}  // namespace
}  // namespace kestro::shell
