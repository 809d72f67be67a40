#include "lumivardatv/work_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "lumivardatv/work_lock.h"

namespace kestro::lumivardatv {
namespace fs = std::filesystem;
namespace {

// Folder links can form loops; no package is nested anywhere near this deep.
constexpr int kMaxDepth = 64;

uint64_t folder_size_at(const fs::path& folder, int depth) {
  if (depth > kMaxDepth) return 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) continue;  // dangling link or unreadable: nothing
    if (S_ISDIR(st.st_mode))
      total += folder_size_at(p, depth + 1);
    else
      total += static_cast<uint64_t>(st.st_size);
  }
  return total;
}

// True when `inner` starts, component by component, with `outer`.
bool starts_with_components(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator of the outer path
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

std::string sanitize_video_id(const std::string& video_id) {
  std::string out;
  for (unsigned char c : video_id) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      out.push_back(static_cast<char>(c));
  }
  return out;
}

fs::path package_root() {
  try {
    return base::app_data_dir() / "ltv-package";
  } catch (const std::exception& e) {
    throw CommandError(std::string("Falha ao localizar o cache: ") + e.what());
  }
}

fs::path prepare_work_folder(const std::string& video_id) {
  std::string name = sanitize_video_id(video_id);
  if (name.empty()) name = "sem-id";
  const fs::path dir = package_root() / name;
  release_held_folder(dir);
  std::error_code ec;
  fs::remove_all(dir, ec);
  try {
    create_held_folder(dir);  // held until the clean-up, so a start-up tidy-up leaves it alone
  } catch (const std::system_error& e) {
    throw CommandError("Falha ao criar a pasta de trabalho: " + os_error_text(e.code()));
  }
  return dir;
}

uint64_t folder_size(const fs::path& folder) {
  return folder_size_at(folder, 0);
}

std::vector<std::string> list_package_files(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return out;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      ec.clear();
      continue;
    }
    if (it.depth() > kMaxDepth) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    out.push_back(base::utf8_lossy(it->path().lexically_relative(root).generic_string()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

json ltv_cleanup_package(const std::string& dir) {
  // The system would see only the text before a NUL ("<root>/\0" would be the root itself).
  if (dir.find('\0') != std::string::npos) throw CommandError("Caminho fora da pasta de trabalho.");
  const fs::path root = package_root().lexically_normal();
  fs::path target = fs::path(dir).lexically_normal();
  // "a/b/" names b itself; with the separator a link b would be followed.
  if (!target.has_filename() && target.has_relative_path()) target = target.parent_path();
  // Inside and below: the root itself holds every video's folder and stays.
  bool inside = target.is_absolute() && starts_with_components(target, root) && target.lexically_relative(root) != ".";
  if (inside) {
    // The lexical check cannot see links: a folder link inside the root would lead the
    // deletion elsewhere. The folder that holds the target must resolve inside the
    // resolved root (the target itself may be a link: only the link is removed).
    std::error_code ec;
    const fs::path real_root = fs::weakly_canonical(root, ec);
    const fs::path real_parent = ec ? fs::path() : fs::weakly_canonical(target.parent_path(), ec);
    inside = !ec && starts_with_components(real_parent, real_root);
  }
  if (!inside) throw CommandError("Caminho fora da pasta de trabalho.");
  release_held_folder(target);
  std::error_code ec;
  fs::remove_all(target, ec);
  return json(nullptr);
}

}  // namespace kestro::lumivardatv
