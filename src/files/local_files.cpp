#include "files/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/regular_file.h"
#include "base/text_utils.h"
#include "base/utf8.h"
#include "ipc/asset_grants.h"
#include "ipc/body_store.h"

namespace kestro::files {
namespace {

bool is_existing_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_existing_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates or truncates path in place and writes all of data (a print folder's watcher must see
// no other file appear). Throws base::FileError. A name that is not a regular file is refused
// before it is opened, and checked again on the descriptor (O_NONBLOCK: a FIFO cannot block).
// Opens the target for write_whole: created or truncated, checked to be a regular file.
int open_print_target(const std::string& path) {
  const base::OutputTarget target = base::check_output_target(path);
  const int fd = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) throw base::FileError(os_error_text(errno), errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw base::FileError(base::kNotRegularFile, 0, base::FileError::Stage::Type);
  }
  return fd;
}

// Writes what fill puts into the open target; fill answers 0 or the errno of its failure.
void write_whole(const std::string& path, const std::function<int(int)>& fill) {
  const int fd = open_print_target(path);
  if (const int e = fill(fd)) {
    ::close(fd);
    throw base::FileError(os_error_text(e), e);
  }
  if (::close(fd) != 0) throw base::FileError(os_error_text(errno), errno);
}

void write_whole(const std::string& path, const void* data, size_t size) {
  write_whole(path, [&](int fd) {
    const auto* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    return 0;
  });
}

// Copies `size` bytes of the open file `in` (from its offset) into the target: in the kernel
// where the file systems allow it, else through a buffer.
void write_whole_from(const std::string& path, int in, uint64_t size) {
  write_whole(path, [&](int out) {
    uint64_t left = size;
    bool kernel_copy = true;
    std::vector<char> buf;
    while (left > 0) {
      if (kernel_copy) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
        if (n > 0) {
          left -= static_cast<uint64_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
        if (n == 0) return EIO;  // the body ended early
        kernel_copy = false;
        buf.resize(1 << 20);
      }
      const ssize_t r = ::read(in, buf.data(), std::min<uint64_t>(left, buf.size()));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return errno;
      if (r == 0) return EIO;
      for (ssize_t off = 0; off < r;) {
        const ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(r - off));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        off += w;
      }
      left -= static_cast<uint64_t>(r);
    }
    return 0;
  });
}

bool b64_symbol(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string base64_fault(std::string_view t) {
  size_t pad_start = t.size();
  for (size_t i = 0; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '=') {
      if (pad_start == t.size()) pad_start = i;
      continue;
    }
    if (!b64_symbol(c) || pad_start != t.size())
      return "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(i) + ".";
  }
  if (t.size() % 4 != 0 || t.size() - pad_start > 2 || (pad_start != t.size() && pad_start % 4 < 2))
    return "Invalid padding";
  if (!base::base64_decode_strict(t)) {
    const size_t last = pad_start - 1;
    return "Invalid last symbol " + std::to_string(static_cast<unsigned char>(t[last])) + ", offset " +
           std::to_string(last) + ".";
  }
  return "";
}

namespace {

// The kernel's and the devices' file systems: their "files" are views of processes and devices
// (a process's memory, a disk), never photos or videos of the user.
bool is_system_view(const std::filesystem::path& real) {
  auto it = real.begin();
  if (it == real.end() || *it != "/" || ++it == real.end()) return false;
  return *it == "proc" || *it == "sys" || *it == "dev";
}

}  // namespace

void authorize_asset_paths(const std::vector<std::string>& paths) {
  if (paths.size() > kMaxAuthorizedPaths) throw CommandError("Muitos arquivos para autorizar de uma vez.");
  for (const auto& p : paths) {
    if (p.find('\0') != std::string::npos || !is_existing_file(p)) throw CommandError("Arquivo local não encontrado.");
    // Judged by where the name leads: a link elsewhere to /proc/self/mem is the same file.
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(p, ec);
    if (ec) throw CommandError("Arquivo local não encontrado.");
    if (is_system_view(real)) throw CommandError("Arquivo do sistema não pode ser autorizado.");
    try {
      ipc::grant_asset_file(real);
    } catch (const std::exception& e) {
      throw CommandError(e.what());
    }
  }
}

std::string print_file_name(const std::string& filename) {
  std::string name = filename;
  for (auto& c : name)
    if (c == '/' || c == '\\') c = '_';
  if (base::trim_unicode_space(name).empty()) return kDefaultPrintName;
  return name;
}

namespace {

// The target of a print file in dir (which must exist); throws the user's text.
std::string print_target(const std::string& dir, const std::string& filename) {
  if (dir.find('\0') != std::string::npos || !is_existing_dir(dir))
    throw CommandError("A pasta da impressora não existe: " + base::printable_path(dir) + ". Configure-a novamente.");
  std::string target = dir;
  if (target.back() != '/') target += '/';
  target += print_file_name(filename);
  if (target.find('\0') != std::string::npos)
    throw CommandError(std::string("Não foi possível gravar na pasta da impressora: ") + base::kPathHasNul);
  return target;
}

template <class Write>
std::string write_print_target(const std::string& dir, const std::string& filename, Write write) {
  const std::string target = print_target(dir, filename);
  try {
    write(target);
  } catch (const base::FileError& e) {
    throw CommandError("Não foi possível gravar na pasta da impressora: " + std::string(e.what()));
  }
  return target;
}

}  // namespace

std::string save_print_file(const std::string& dir, const std::string& filename, const std::string& data_base64) {
  const std::string_view text = base::trim_unicode_space(data_base64);
  auto bytes = base::base64_decode_strict(text);
  if (!bytes) {
    std::string why = base64_fault(text);
    throw CommandError("Imagem inválida: " + (why.empty() ? std::string("Invalid input") : why));
  }
  return write_print_target(dir, filename,
                            [&](const std::string& target) { write_whole(target, bytes->data(), bytes->size()); });
}

std::string save_print_file_body(const std::string& dir, const std::string& filename, const std::string& handle,
                                 const std::string& window) {
  // The folder is checked before the bytes are taken: a wrong folder leaves them for another try.
  print_target(dir, filename);
  ipc::BodyStore::Taken body;
  try {
    body = ipc::BodyStore::global().take(handle, window);
  } catch (const ipc::BodyError&) {
    throw CommandError(kBodyLost);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{body.fd};
  return write_print_target(dir, filename,
                            [&](const std::string& target) { write_whole_from(target, body.fd, body.size); });
}

void save_text_file(const std::string& dest_path, const std::string& content) {
  try {
    base::write_file_replacing(dest_path, content);
  } catch (const base::FileError& e) {
    throw CommandError("Não foi possível salvar o arquivo: " + std::string(e.what()));
  }
}

std::string read_text_file(const std::string& path) {
  std::optional<base::InputFile> file;
  try {
    file.emplace(path);
  } catch (const base::FileError& e) {
    // A name whose metadata can be read but that cannot be opened, or that opens but is no
    // regular file (a folder, a FIFO, a device), fails as a read.
    const bool opened = e.stage != base::FileError::Stage::Open || e.has_metadata;
    throw CommandError(std::string(opened ? "Não foi possível ler o arquivo: " : "Não foi possível abrir o arquivo: ") +
                       e.what());
  }
  if (file->size() > kMaxTextFileBytes) throw CommandError("Arquivo muito grande para ser um preset.");
  std::optional<std::string> text;
  try {
    // A file that grew past the limit since it was opened is refused like an oversized one.
    text = file->read_all(kMaxTextFileBytes);
  } catch (const base::FileError& e) {
    throw CommandError("Não foi possível ler o arquivo: " + std::string(e.what()));
  }
  if (!text) throw CommandError("Arquivo muito grande para ser um preset.");
  if (!base::utf8_valid(*text))
    throw CommandError("Não foi possível ler o arquivo: stream did not contain valid UTF-8");
  return std::move(*text);
}

}  // namespace kestro::files
