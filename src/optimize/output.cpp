/*
 * Decides what ends up in the output file and puts it there by way of a temporary file.
 * store_output compares sizes after the last cancellation check and passes either the encoding or
 * the input to write_replacing, or writes nothing. Writing goes through a strict sequence: check
 * the target, create the folder, write and flush the temporary file, rename it, then flush the
 * folder. Failures before or at the rename leave the target's content as it was and surface as
 * CommandError.
 */
#include "optimize/output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/regular_file.h"
#include "base/utf8.h"
#include "optimize/cancellation.h"

namespace kestro::optimize {
namespace {

std::optional<std::string> canonical(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Components of a path as written: a leading root, then the names; empty components and "."
// after the first component do not count, nor does a trailing separator.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  if (!path.empty() && path[0] == '/') out.emplace_back("/");
  size_t i = 0;
  while (i <= path.size()) {
    const size_t j = path.find('/', i);
    const size_t end = j == std::string::npos ? path.size() : j;
    std::string part = path.substr(i, end - i);
    // "./a/./b/" gives ".", "a", "b", and "/./a" gives "/", "a". Names such as ".." are kept as
    // written, not resolved.
    if (!part.empty() && !(part == "." && !(out.empty() && i == 0))) out.push_back(std::move(part));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return out;
}

uint64_t now_ns() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return ns < 0 ? 0 : static_cast<uint64_t>(ns);
}

// Makes the rename itself durable. Errors are ignored because the new content is already in place
// under the target's name by then.
void fsync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool output_is_input(const std::string& input_path, const std::string& output_path) {
  const auto a = canonical(input_path);
  const auto b = canonical(output_path);
  if (a.has_value() != b.has_value()) return false;
  if (a && *a != *b) return false;
  // Resolving to the same file is not enough: a symbolic link to the input under another name
  // counts as a different output.
  return components(input_path) == components(output_path);
}

ReplaceNames replace_names(const std::string& target, uint64_t ns) {
  // Split at the last separator, ignoring separators at the very end.
  std::string trimmed = target;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  // For "/data/a.jpg" and ns 5 the folder is "/data" and the temporary file "/data/.a.jpg.5.part".
  // A slash at position 0 keeps "/" as the folder, and a bare name gets ".".
  std::string folder = slash == std::string::npos ? std::string() : trimmed.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (folder.empty()) folder = ".";
  // The substitute name shapes only the temporary and backup names; the rename still goes to the
  // target as given.
  if (name.empty() || name == "." || name == ".." || name == "/" || !base::utf8_valid(name)) name = "imagem.jpg";
  const std::string base = (folder == "/" ? std::string() : folder) + "/." + name + "." + std::to_string(ns);
  return ReplaceNames{folder, base + ".part", base + ".backup"};
}

void check_output(const std::string& target) {
  try {
    base::check_output_target(target);
  } catch (const base::FileError& e) {
    throw CommandError("Não foi possível concluir a gravação: " + std::string(e.what()));
  }
}

void write_replacing(const std::string& target, Bytes bytes) {
  check_output(target);
  const ReplaceNames names = replace_names(target, now_ns());

  std::error_code ec;
  std::filesystem::create_directories(names.folder, ec);
  if (ec) throw CommandError("Não foi possível preparar a pasta de saída: " + os_error_text(ec));

  // O_EXCL makes an existing file of that name an error instead of overwriting it. The final
  // permissions are 0666 less the process's umask.
  const int fd = ::open(names.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw CommandError("Não foi possível criar a saída temporária: " + os_error_text(errno));

  int write_error = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    // write may accept fewer bytes than asked, so the loop resumes at `done`, and an interrupted
    // call is simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      write_error = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data must be flushed before the rename, or a crash could leave the new name pointing at
  // incomplete content. The first error is the one kept, and the descriptor is closed in either
  // case.
  if (!write_error && ::fsync(fd) != 0) write_error = errno;
  if (::close(fd) != 0 && !write_error) write_error = errno;
  if (write_error) {
    ::unlink(names.temporary.c_str());
    throw CommandError("Não foi possível gravar a saída: " + os_error_text(write_error));
  }

  // rename(2) swaps the name over in one step: the target holds either its old content or the
  // new one at every moment, so no backup has to be moved aside and restored.
  if (::rename(names.temporary.c_str(), target.c_str()) != 0) {
    // errno is saved first because unlink may overwrite it.
    const int err = errno;
    ::unlink(names.temporary.c_str());
    throw CommandError("Não foi possível concluir a gravação: " + os_error_text(err));
  }
  fsync_folder(names.folder);
}

uint64_t store_output(const std::string& input_path, const std::string& output_path,
                      const std::optional<std::string>& job_id, Bytes input, Bytes encoded) {
  const bool same = output_is_input(input_path, output_path);
  check_cancelled(job_id);
  // Equal sizes count as no gain: with 1000 bytes on both sides the input is kept or copied.
  if (encoded.size() < input.size()) {
    write_replacing(output_path, encoded);
    return encoded.size();
  }
  if (same) return input.size();
  write_replacing(output_path, input);
  return input.size();
}

}  // namespace kestro::optimize
