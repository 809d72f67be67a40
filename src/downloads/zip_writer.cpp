/*
 * Writes a ZIP archive of uncompressed entries to a descriptor it owns and closes. Each entry runs
 * through begin_stored, any number of appends and end_stored; finish then adds the central
 * directory and end records. Writes go to explicit offsets, because end_stored returns to the
 * local header to fill in the CRC and sizes. offset_ is where the next byte goes and committed_
 * the end of the last complete entry; a failed entry sets offset_ back to committed_, so the
 * archive can continue without it.
 */
#include "downloads/zip_writer.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/error.h"

namespace kestro::downloads {
namespace {

// Buf writes integers low byte first, so this signature is stored as 50 4b 03 04, beginning with
// "PK".
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
constexpr uint16_t kFlagUtf8 = 1 << 11;
// The high byte 3 means Unix, which tells readers to find the file mode in the upper half of the
// external attributes.
constexpr uint16_t kMadeByUnix = 3 << 8;
// In a 32-bit or 16-bit field the all-ones value means that the real one is in a ZIP64 record. A
// real value equal to it therefore needs ZIP64 too, hence the >= tests.
constexpr uint32_t k32 = 0xffffffffu;
constexpr uint16_t k16 = 0xffffu;

struct Buf {
  std::string b;
  void u16(uint16_t v) {
    b += static_cast<char>(v & 0xff);
    b += static_cast<char>(v >> 8);
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v & 0xffff));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v & 0xffffffffu));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void str(std::string_view s) { b.append(s); }
};

bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

ZipWriter::ZipWriter(int fd) : fd_(fd) {}
// For an archive that begins at start_offset in the file. Recorded offsets count from the start of
// the file, and a dropped entry never moves offset_ below this point.
ZipWriter::ZipWriter(int fd, uint64_t start_offset) : fd_(fd), offset_(start_offset), committed_(start_offset) {}

ZipWriter::~ZipWriter() {
  if (!finished_ && fd_ >= 0) {
    try {
      finish();
    } catch (...) {
      // Closing on the way out: what was written stays.
    }
  }
  // Has an effect when finish threw before reaching its own close; otherwise fd_ is already -1.
  close_fd();
}

void ZipWriter::close_fd() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// offset_ advances with each partial write, so after an exception it may stand inside the data.
// Callers writing an entry then call drop_open_entry.
void ZipWriter::write_all(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset_));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ZipError("io error: " + os_error_text(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
    offset_ += static_cast<uint64_t>(n);
  }
}

// Patches earlier bytes and leaves offset_ alone, so appending continues at the end.
void ZipWriter::write_at(uint64_t at, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ZipError("io error: " + os_error_text(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
    at += static_cast<uint64_t>(n);
  }
}

void ZipWriter::drop_open_entry() {
  // The half-written entry is dropped: the next entry or the end records overwrite it.
  open_ = false;
  offset_ = committed_;
}

void ZipWriter::add_stored(const std::string& name, std::string_view data, const ZipEntryOptions& options) {
  begin_stored(name, data.size(), options);
  append(data);
  end_stored();
}

// The header is written before the size is known, so max_size decides its form: from 4294967295 up
// it gets a 20-byte ZIP64 field. Every successful begin needs an end_stored before the next begin.
void ZipWriter::begin_stored(const std::string& name, uint64_t max_size, const ZipEntryOptions& options) {
  if (finished_ || fd_ < 0) throw ZipError("invalid Zip archive: the archive is already closed");
  if (open_) throw ZipError("invalid Zip archive: an entry is still being written");
  // names_ holds completed entries only, so the name of a dropped entry can be used again.
  if (names_.count(name)) throw ZipError("invalid Zip archive: Duplicate filename");
  if (name.size() > 0xffff) throw ZipError("invalid Zip archive: file name too long");

  pending_ = Entry{};
  pending_.name = name;
  pending_.offset = offset_;
  pending_.options = options;
  open_zip64_ = max_size >= k32;

  // CRC-32 and sizes are filled in by end_stored.
  Buf h;
  h.u32(kLocalSig);
  h.u16(open_zip64_ ? 45 : 10);  // version needed
  h.u16(ascii(name) ? 0 : kFlagUtf8);
  h.u16(0);  // stored
  h.u16(options.dos_time);
  h.u16(options.dos_date);
  h.u32(0);
  h.u32(open_zip64_ ? k32 : 0);
  h.u32(open_zip64_ ? k32 : 0);
  h.u16(static_cast<uint16_t>(name.size()));
  h.u16(open_zip64_ ? 20 : 0);
  h.str(name);
  if (open_zip64_) {
    // ZIP64 extra field: id, length 16, then two 64-bit sizes, 20 bytes with its own 4-byte
    // header.
    h.u16(0x0001);
    h.u16(16);
    h.u64(0);
    h.u64(0);
  }
  open_ = true;
  open_crc_ = crc32_z(0L, Z_NULL, 0);
  try {
    write_all(h.b.data(), h.b.size());
  } catch (...) {
    drop_open_entry();
    throw;
  }
  open_data_start_ = offset_;
}

void ZipWriter::append(std::string_view data) {
  if (!open_) throw ZipError("invalid Zip archive: no entry is being written");
  try {
    write_all(data.data(), data.size());
  } catch (...) {
    drop_open_entry();
    throw;
  }
  // Updated only after the whole write succeeded, so the CRC matches the bytes in the file.
  open_crc_ = crc32_z(open_crc_, reinterpret_cast<const Bytef*>(data.data()), data.size());
}

// The copied bytes are not checksummed here: crc must be the CRC-32 of exactly these length bytes,
// or the entry's checksum will be wrong.
void ZipWriter::append_from_file(int fd, uint64_t offset, uint64_t length, uint32_t crc) {
  if (!open_) throw ZipError("invalid Zip archive: no entry is being written");
  try {
    uint64_t done = 0;
    bool kernel_copy = true;
    std::vector<char> chunk;
    while (done < length) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(length - done, 1 << 24));
      if (kernel_copy) {
        // Explicit offsets leave the file positions of both descriptors unmoved.
        loff_t in = static_cast<loff_t>(offset + done), out = static_cast<loff_t>(offset_);
        const ssize_t n = ::copy_file_range(fd, &in, fd_, &out, want, 0);
        if (n > 0) {
          done += static_cast<uint64_t>(n);
          offset_ += static_cast<uint64_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // These errors mean the kernel cannot copy between these two files. The loop then switches
        // to pread for good and continues from done, keeping what was already copied.
        if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
          throw ZipError("io error: " + os_error_text(errno));
        if (n == 0) throw ZipError("io error: " + os_error_text(EIO));  // the file is shorter
        kernel_copy = false;
        chunk.resize(1 << 20);
      }
      const ssize_t n = ::pread(fd, chunk.data(), std::min(want, chunk.size()), static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw ZipError("io error: " + os_error_text(n < 0 ? errno : EIO));
      write_all(chunk.data(), static_cast<size_t>(n));
      done += static_cast<uint64_t>(n);
    }
  } catch (...) {
    drop_open_entry();
    throw;
  }
  // Joins both checksums as if the data had been read in sequence; zlib needs the length of the
  // second piece for this.
  open_crc_ = crc32_combine(open_crc_, crc, static_cast<z_off_t>(length));
}

// Keeps the local header and discards the data. Old bytes beyond a shorter second try are
// overwritten by later records or cut off by finish.
void ZipWriter::restart_stored() {
  if (!open_) throw ZipError("invalid Zip archive: no entry is being written");
  offset_ = open_data_start_;
  open_crc_ = crc32_z(0L, Z_NULL, 0);
}

void ZipWriter::end_stored() {
  if (!open_) throw ZipError("invalid Zip archive: no entry is being written");
  Entry e = std::move(pending_);
  e.crc = static_cast<uint32_t>(open_crc_);
  e.size = offset_ - open_data_start_;
  try {
    // The 32-bit header has no room for such a size, so the entry is dropped.
    if (e.size >= k32 && !open_zip64_) throw ZipError("invalid Zip archive: entry larger than announced");
    Buf fields;
    fields.u32(e.crc);
    if (!open_zip64_) {
      fields.u32(static_cast<uint32_t>(e.size));
      fields.u32(static_cast<uint32_t>(e.size));
    }
    // The CRC sits after the 4-byte signature and five 16-bit fields, 4 + 10 = 14. In ZIP64 form
    // only the CRC is patched here.
    write_at(e.offset + 14, fields.b.data(), fields.b.size());
    if (open_zip64_) {
      Buf sizes;
      sizes.u64(e.size);
      sizes.u64(e.size);
      // Skips the 30-byte fixed header, the name and the extra field's id and length. With an
      // 11-byte name the sizes start 45 bytes into the entry.
      write_at(e.offset + 30 + e.name.size() + 4, sizes.b.data(), sizes.b.size());
    }
  } catch (...) {
    drop_open_entry();
    throw;
  }
  open_ = false;
  // Moved only after the header is patched, so committed_ never covers an entry with unfilled
  // sizes.
  committed_ = offset_;
  names_.insert(e.name);
  entries_.push_back(std::move(e));
}

void ZipWriter::finish() {
  if (finished_) return;
  if (fd_ < 0) throw ZipError("invalid Zip archive: the archive is already closed");
  // Set before any writing, so after a failure neither a second call nor the destructor tries
  // again.
  finished_ = true;
  open_ = false;  // an entry never ended is dropped
  offset_ = committed_;
  const uint64_t cd_start = offset_;
  Buf cd;
  for (const Entry& e : entries_) {
    // Decided by the real size, not by the form of the local header: a small entry begun with a
    // large max_size still gets a plain 32-bit record.
    const bool big_size = e.size >= k32;
    const bool big_offset = e.offset >= k32;
    Buf extra;
    if (big_size || big_offset) {
      Buf body;
      if (big_size) {
        body.u64(e.size);
        body.u64(e.size);
      }
      // Only values whose 32-bit field is all ones belong here, sizes before offset, making the
      // body 8, 16 or 24 bytes.
      if (big_offset) body.u64(e.offset);
      extra.u16(0x0001);
      extra.u16(static_cast<uint16_t>(body.b.size()));
      extra.str(body.b);
    }
    const uint16_t version = (big_size || big_offset) ? 45 : 10;
    cd.u32(kCentralSig);
    cd.u16(static_cast<uint16_t>(kMadeByUnix | (version < 20 ? 20 : version)));
    cd.u16(version);
    cd.u16(ascii(e.name) ? 0 : kFlagUtf8);
    cd.u16(0);
    cd.u16(e.options.dos_time);
    cd.u16(e.options.dos_date);
    cd.u32(e.crc);
    cd.u32(big_size ? k32 : static_cast<uint32_t>(e.size));
    cd.u32(big_size ? k32 : static_cast<uint32_t>(e.size));
    cd.u16(static_cast<uint16_t>(e.name.size()));
    cd.u16(static_cast<uint16_t>(extra.b.size()));
    cd.u16(0);  // comment
    cd.u16(0);  // disk
    cd.u16(0);  // internal attributes
    // The Unix mode takes the upper 16 bits: 0644 is 0x1a4 and becomes 0x01a40000.
    cd.u32(e.options.unix_mode << 16);
    cd.u32(big_offset ? k32 : static_cast<uint32_t>(e.offset));
    cd.str(e.name);
    cd.str(extra.b);
    // Written out in pieces of about 1 MiB, so many entries do not build up one large buffer.
    if (cd.b.size() >= (1u << 20)) {
      write_all(cd.b.data(), cd.b.size());
      cd.b.clear();
    }
  }
  write_all(cd.b.data(), cd.b.size());
  const uint64_t cd_size = offset_ - cd_start;
  const uint64_t count = entries_.size();
  const bool zip64 = count >= k16 || cd_size >= k32 || cd_start >= k32;

  Buf end;
  if (zip64) {
    const uint64_t zip64_end_offset = offset_;
    end.u32(kZip64EndSig);
    // Excludes the signature and this field: 2 + 2 + 4 + 4 and four 64-bit values make 44.
    end.u64(44);  // size of the rest of this record
    end.u16(kMadeByUnix | 45);
    end.u16(45);
    end.u32(0);  // this disk
    end.u32(0);  // disk of the central directory
    end.u64(count);
    end.u64(count);
    end.u64(cd_size);
    end.u64(cd_start);
    end.u32(kZip64LocatorSig);
    end.u32(0);
    // The locator lets a reader going backwards from the end record find the ZIP64 record.
    end.u64(zip64_end_offset);
    end.u32(1);  // disks
  }
  end.u32(kEndSig);
  end.u16(0);
  end.u16(0);
  end.u16(count >= k16 ? k16 : static_cast<uint16_t>(count));
  end.u16(count >= k16 ? k16 : static_cast<uint16_t>(count));
  end.u32(cd_size >= k32 ? k32 : static_cast<uint32_t>(cd_size));
  end.u32(cd_start >= k32 ? k32 : static_cast<uint32_t>(cd_start));
  end.u16(0);  // comment
  write_all(end.b.data(), end.b.size());
  // Anything past the end record (a dropped entry's leftovers) goes.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > offset_ &&
      ::ftruncate(fd_, static_cast<off_t>(offset_)) != 0)
    throw ZipError("io error: " + os_error_text(errno));
  const int fd = fd_;
  // Cleared before close, so the destructor cannot close the same number again even if close
  // reports an error.
  fd_ = -1;
  if (::close(fd) != 0) throw ZipError("io error: " + os_error_text(errno));
}

}  // namespace kestro::downloads
