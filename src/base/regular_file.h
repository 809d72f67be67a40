#pragma once
// Files named by the page: inputs are opened only as regular files, outputs are written only
// through a temporary file beside the target and renamed over it.
//
// An input is opened with O_NONBLOCK, so a FIFO cannot block the open, and its type and size
// are taken from the opened descriptor (fstat), so what is checked is what is read. An output
// name that exists and is not a regular file (a FIFO, a device, a folder) is refused before
// anything is created; nothing is ever opened by the target's name for writing, and a failed
// write leaves no file behind.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::base {

// A failure of a file operation; what() is the system's text, e.g.
// "No such file or directory (os error 2)", "not a regular file".
struct FileError : std::runtime_error {
  enum class Stage { Open, Type, Other };
  // Open: the name could not be opened (or holds a NUL). Type: an input opened but is not a
  // regular file, or an output's target is not one. Other: reading, writing or renaming.
  explicit FileError(const std::string& text, int code = 0, Stage at = Stage::Other)
      : std::runtime_error(text), err(code), stage(at) {}
  int err;  // errno, 0 when the failure is not the system's
  Stage stage;
  bool has_metadata = false;  // Open: the name's metadata could still be read (e.g. no read access)
};

// The texts of the refusals the helpers add to the system's own.
inline constexpr const char* kNotRegularFile = "not a regular file";
inline constexpr const char* kPathHasNul = "the path holds a NUL character";

// Refuses (FileError) a path that holds a NUL character: the system would see only the text
// before it.
void check_path_text(std::string_view path);
// path for a message that quotes it: a NUL shows as "\0" (a C string would end there).
std::string printable_path(std::string_view path);

class InputFile {
 public:
  // Opens path for reading. Throws FileError when it cannot be opened or is not a regular file
  // (symbolic links are followed).
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(InputFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile& operator=(InputFile&&) = delete;

  int fd() const { return fd_; }
  uint64_t size() const { return size_; }  // as fstat reported it at open
  // A name under which a library that opens files itself reaches this very file
  // ("/proc/self/fd/N"); valid while this object lives.
  std::string proc_path() const;

  // Reads from the current position to the end. Answers nullopt, having read at most limit + 1
  // bytes, when the file holds more than limit bytes (it may have grown since it was opened).
  // Throws FileError on a read failure.
  std::optional<std::string> read_all(uint64_t limit);
  std::optional<std::vector<uint8_t>> read_all_bytes(uint64_t limit);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Where a write to target goes. Refuses (FileError, stage Type) a target that holds a NUL or
// exists and is not a regular file (a FIFO, a device, a folder); a symbolic link to a regular
// file is written through (path is the file it points to), a dangling one is replaced.
struct OutputTarget {
  std::string path;
  std::optional<unsigned> mode;  // permissions of the file it replaces, if any
};
OutputTarget check_output_target(const std::string& target);

// A new content for target, written into a temporary file in target's folder and renamed over
// target by commit(). Destroyed without commit, it removes the temporary file.
class OutputFile {
 public:
  // Checks target and creates the temporary file. A target that is a symbolic link to a regular
  // file is written through the link (the link stays); an existing target of any other kind is
  // refused. Throws FileError.
  explicit OutputFile(const std::string& target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  const std::string& temporary_path() const { return temporary_; }
  const std::string& final_path() const { return final_; }
  void write(const void* data, size_t size);  // throws FileError
  void write(std::string_view data) { write(data.data(), data.size()); }
  // Flushes, closes and renames the temporary file over the target. Throws FileError.
  void commit(bool sync = false);

 private:
  void discard();
  int fd_ = -1;
  std::string final_;
  std::string temporary_;
  bool committed_ = false;
};

// Writes data as the whole new content of target (OutputFile). Throws FileError.
void write_file_replacing(const std::string& target, std::string_view data);

}  // namespace kestro::base
