// The ZIP writer, read back by independent readers (Info-ZIP's unzip and Python's zipfile).
#include "downloads/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "downloads/zip_test_util.h"
#include "support/bridge_harness.h"

namespace kestro::downloads {
namespace {

int open_new(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
}

// Covers plain content, an empty entry, a UTF-8 name and an entry larger than one small buffer.
// The inner block destroys the writer before the readers open the file.
TEST(ZipWriter, StoredEntriesWithFixedDateAndModeReadBack) {
  testing::TempDir tmp;
  const std::string path = tmp / "a.zip";
  {
    ZipWriter w(open_new(path));
    w.add_stored("fotos/a.jpg", "alpha");
    w.add_stored("fotos/vazio.jpg", "");
    w.add_stored("fotos/formatura \xc3\xa7\xc3\xa3o.jpg", std::string(300000, 'z'));
    w.finish();
  }
  EXPECT_TRUE(unzip_test_ok(path));
  auto entries = read_zip_with_python(path);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "fotos/a.jpg");
  EXPECT_EQ(entries[0].data, "alpha");
  EXPECT_EQ(entries[1].data, "");
  EXPECT_EQ(entries[2].name, "fotos/formatura \xc3\xa7\xc3\xa3o.jpg");
  EXPECT_EQ(entries[2].data, std::string(300000, 'z'));
  for (const auto& e : entries) {
    EXPECT_EQ(e.compress_type, 0) << e.name;
    EXPECT_EQ(e.date_time, "1980-01-01 00:00:00") << e.name;
    // Octal 0100644 is a regular file with permissions 0644. Creator system 3 means Unix, which
    // tells readers to take the upper half of the external attributes as that mode.
    EXPECT_EQ(e.mode, 0100644u) << e.name;
    EXPECT_EQ(e.create_system, 3) << e.name;
  }
}

// The refused duplicate must leave no trace: the archive stays usable, keeps "first" and accepts a
// third name afterwards.
TEST(ZipWriter, DuplicateNameIsRefusedAndDroppingTheWriterClosesTheArchive) {
  testing::TempDir tmp;
  const std::string path = tmp / "d.zip";
  {
    ZipWriter w(open_new(path));
    w.add_stored("fotos/foto.jpg", "first");
    try {
      w.add_stored("fotos/foto.jpg", "second");
      ADD_FAILURE() << "duplicate accepted";
    } catch (const ZipError& e) {
      EXPECT_STREQ(e.what(), "invalid Zip archive: Duplicate filename");
    }
    w.add_stored("fotos/outra.jpg", "third");
    // No finish(): the writer closes the archive over what it holds.
  }
  EXPECT_TRUE(unzip_test_ok(path));
  auto entries = read_zip_with_python(path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].data, "first");
  EXPECT_EQ(entries[1].data, "third");
}

// Follows one writer through restart, parts, refusals and an entry left open, then checks that
// only ended entries are listed.
TEST(ZipWriter, EntriesWrittenInPartsRestartAndDropWhenNeverEnded) {
  testing::TempDir tmp;
  const std::string path = tmp / "p.zip";
  const std::string big(200000, 'q');
  {
    ZipWriter w(open_new(path));
    // The number is an upper bound, not the final size: 1 GiB is announced here, and 5 bytes are
    // stored.
    w.begin_stored("fotos/a.jpg", 1 << 30);
    w.append("stale bytes of a first attempt");
    // Discards the bytes appended so far but keeps the entry open under its name, so the data read
    // back is "al" + "pha" without the stale text.
    w.restart_stored();
    w.append("al");
    w.append("pha");
    w.end_stored();
    EXPECT_EQ(w.last_entry_size(), 5u);
    w.begin_stored("fotos/grande.jpg", uint64_t(5) << 30);  // may pass 4 GiB: ZIP64 header
    w.append(big);
    w.end_stored();
    // Written in one piece: the same bytes as the parts would give.
    w.add_stored("fotos/b.jpg", "beta");
    // The refused name must not leave an entry open, because the next begin_stored has to succeed.
    EXPECT_THROW(w.begin_stored("fotos/b.jpg", 10), ZipError);
    w.begin_stored("fotos/never.jpg", 100);
    w.append(std::string(100, 'n'));
    EXPECT_THROW(w.begin_stored("fotos/other.jpg", 10), ZipError);  // one open entry at a time
    // Dropped without end_stored: the archive closes over the three ended entries.
  }
  EXPECT_TRUE(unzip_test_ok(path));
  auto entries = read_zip_with_python(path);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].data, "alpha");
  EXPECT_EQ(entries[1].name, "fotos/grande.jpg");
  EXPECT_EQ(entries[1].data, big);
  EXPECT_EQ(entries[2].data, "beta");
}

TEST(ZipWriter, EmptyArchiveIsValid) {
  testing::TempDir tmp;
  const std::string path = tmp / "e.zip";
  ZipWriter(open_new(path)).finish();
  EXPECT_EQ(read_zip_with_python(path).size(), 0u);
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  // An end of central directory record without a comment is 22 bytes, so any extra byte in the
  // file fails this.
  EXPECT_EQ(static_cast<int>(f.tellg()), 22);  // the end record alone
}

TEST(ZipWriter, MoreThan65535EntriesGetZip64Records) {
  testing::TempDir tmp;
  const std::string path = tmp / "many.zip";
  {
    ZipWriter w(open_new(path));
    // Makes 65539 entries, numbered 0 to 65538, which is more than the 16-bit count of the classic
    // end record can hold. Every thousandth has one byte, so both empty and non-empty entries
    // occur.
    for (int i = 0; i < 65536 + 3; ++i) w.add_stored("f/" + std::to_string(i), i % 1000 == 0 ? "x" : "");
    w.finish();
  }
  EXPECT_TRUE(unzip_test_ok(path));
  // The summary avoids sending every entry's data through JSON.
  auto summary = python_zip_summary(path);
  EXPECT_EQ(summary.count, 65539u);
  EXPECT_EQ(summary.last_name, "f/65538");
  EXPECT_TRUE(summary.testzip_ok);
}

TEST(ZipWriter, OffsetsPast4GiBGetZip64Records) {
  testing::TempDir tmp;
  const std::string path = tmp / "far.zip";
  // This is 4294979641, beyond what a 32-bit offset field can express, so even the first entry
  // needs a 64-bit offset. The hole reaches that range without writing 4 GiB of data.
  const uint64_t start = (uint64_t(4) << 30) + 12345;  // a sparse hole before the first entry
  {
    ZipWriter w(open_new(path), start);
    w.add_stored("fotos/a.jpg", "far away");
    w.add_stored("fotos/b.jpg", std::string(1000, 'b'));
    w.finish();
  }
  auto entries = read_zip_with_python(path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].data, "far away");
  EXPECT_EQ(entries[1].data, std::string(1000, 'b'));
  // Offsets must count from the start of the file, hole included.
  EXPECT_EQ(entries[0].header_offset, start);
}

}  // namespace
}  // namespace kestro::downloads
