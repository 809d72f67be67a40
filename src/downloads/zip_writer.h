#pragma once
// A streaming ZIP writer for stored (uncompressed) entries. Each entry's data is written
// straight to the file; only the central-directory records (name, CRC-32, sizes, offset) stay
// in memory. Archives whose sizes, offsets or entry count pass the classic limits (4 GiB,
// 65,535 entries) get ZIP64 records.
//
// A writer dropped without finish() closes the archive over the entries completed so far
// (a failed entry is cut off first), so what is on disk is always a readable ZIP file.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestro::downloads {

struct ZipError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ZipEntryOptions {
  uint16_t dos_time = 0;         // 00:00:00
  uint16_t dos_date = 0x0021;    // 1980-01-01
  uint32_t unix_mode = 0100644;  // regular file, rw-r--r--
};

class ZipWriter {
 public:
  // Takes an open, writable file descriptor positioned at 0 (it is closed by the writer).
  explicit ZipWriter(int fd);
  // Starts writing at start_offset (after data already in the file, e.g. a stub).
  ZipWriter(int fd, uint64_t start_offset);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Writes one stored entry. Throws ZipError: "invalid Zip archive: Duplicate filename" for a
  // name already in the archive, an I/O text for write failures.
  void add_stored(const std::string& name, std::string_view data, const ZipEntryOptions& options = {});

  // The same entry written in parts, for data that arrives over time: begin_stored writes the
  // local header (ZIP64 when max_size may pass 4 GiB), append adds data, restart_stored drops
  // what was appended so far (a download starting over), end_stored fills in the CRC-32 and
  // sizes. Until end_stored the entry is not part of the archive; a failed part drops it.
  void begin_stored(const std::string& name, uint64_t max_size, const ZipEntryOptions& options = {});
  void append(std::string_view data);
  // Appends `length` bytes of file fd from offset, whose CRC-32 the caller computed as crc
  // (copied inside the kernel where it can be).
  void append_from_file(int fd, uint64_t offset, uint64_t length, uint32_t crc);
  void restart_stored();
  void end_stored();
  bool entry_open() const { return open_; }
  // Central directory and end records; the file is closed. Throws ZipError.
  void finish();

  size_t entry_count() const { return entries_.size(); }
  uint64_t last_entry_size() const { return entries_.empty() ? 0 : entries_.back().size; }
  uint64_t bytes_written() const { return offset_; }

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    ZipEntryOptions options;
  };
  void write_all(const void* data, size_t size);
  void write_at(uint64_t at, const void* data, size_t size);
  void drop_open_entry();
  void close_fd();

  int fd_ = -1;
  bool finished_ = false;
  uint64_t offset_ = 0;     // where the next write goes
  uint64_t committed_ = 0;  // end of the last complete entry
  std::vector<Entry> entries_;
  // The entry being written in parts.
  bool open_ = false;
  bool open_zip64_ = false;
  uint64_t open_data_start_ = 0;
  unsigned long open_crc_ = 0;  // zlib's CRC-32 accumulator
  Entry pending_;
  std::unordered_set<std::string> names_;
};

}  // namespace kestro::downloads
