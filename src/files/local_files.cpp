#include "files/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "base/regular_file.h"
#include "base/text_utils.h"
#include "base/utf8.h"
#include "ipc/asset_grants.h"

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
void write_whole(const std::string& path, const void* data, size_t size) {
  const base::OutputTarget target = base::check_output_target(path);
  const int fd = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) throw base::FileError(os_error_text(errno), errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw base::FileError(base::kNotRegularFile, 0, base::FileError::Stage::Type);
  }
  const auto* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      throw base::FileError(os_error_text(e), e);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw base::FileError(os_error_text(errno), errno);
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

std::string save_print_file(const std::string& dir, const std::string& filename, const std::string& data_base64) {
  const std::string_view text = base::trim_unicode_space(data_base64);
  auto bytes = base::base64_decode_strict(text);
  if (!bytes) {
    std::string why = base64_fault(text);
    throw CommandError("Imagem inválida: " + (why.empty() ? std::string("Invalid input") : why));
  }
  if (dir.find('\0') != std::string::npos || !is_existing_dir(dir))
    throw CommandError("A pasta da impressora não existe: " + base::printable_path(dir) + ". Configure-a novamente.");
  std::string target = dir;
  if (target.back() != '/') target += '/';
  target += print_file_name(filename);
  if (target.find('\0') != std::string::npos)
    throw CommandError(std::string("Não foi possível gravar na pasta da impressora: ") + base::kPathHasNul);
  try {
    write_whole(target, bytes->data(), bytes->size());
  } catch (const base::FileError& e) {
    throw CommandError("Não foi possível gravar na pasta da impressora: " + std::string(e.what()));
  }
  return target;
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
