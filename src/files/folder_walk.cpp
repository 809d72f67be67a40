#include "files/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "base/regular_file.h"
#include "base/error.h"
#include "base/image_exts.h"
#include "base/utf8.h"
#include "files/image_sets.h"
#include "runtime/runtime.h"

namespace kestro::files {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Entry path: the folder's path as given, a slash unless it already ends with one, the name.
std::string join(const std::string& folder, const char* name) {
  std::string p = folder;
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

bool is_dot_or_dotdot(const char* n) {
  return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// Folder test with links followed; an entry whose attributes cannot be read is not a folder.
bool entry_is_dir(int dfd, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
  struct stat st;
  return fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Regular file with links followed.
bool entry_is_file(int dfd, const dirent* e) {
  if (e->d_type == DT_REG) return true;
  if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
  struct stat st;
  return fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

uint64_t entry_size(int dfd, const dirent* e) {
  struct stat st;
  if (fstatat(dfd, e->d_name, &st, 0) == 0 || fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
    return static_cast<uint64_t>(st.st_size);
  return 0;
}

bool path_is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_is_file(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One walk from one given folder. Links are followed, but a folder is read at most once (by
// device and inode): a link back to a folder already on the path, or already walked, leads
// nowhere, so a loop of links cannot make the walk run away. The number of folders read is
// capped as well, which bounds the time a link to a huge tree (such as "/") can take.
struct Walk {
  std::set<std::pair<dev_t, ino_t>> seen;
  size_t folders = 0;

  // Opens folder unless it was read before on this walk or the cap is reached.
  DirPtr enter(const std::string& folder) {
    if (folders >= kMaxWalkFolders) return nullptr;
    DirPtr dir(opendir(folder.c_str()));
    if (!dir) return nullptr;
    struct stat st;
    if (fstat(dirfd(dir.get()), &st) != 0 || !seen.emplace(st.st_dev, st.st_ino).second) return nullptr;
    ++folders;
    return dir;
  }
};

// The name has an extension whose lower-cased form is in wanted.
bool has_wanted_ext(std::string_view name, const TextSet& wanted) {
  auto ext = name_extension(name);
  return ext && wanted.count(base::lower_unicode(*ext)) > 0;
}

}  // namespace

json to_json(const StemMatch& m) {
  json j = json::object();
  j["path"] = m.path;
  j["stem"] = m.stem;
  j["ext"] = m.ext;
  j["isRaw"] = m.isRaw;
  j["size"] = m.size;
  return j;
}

json to_json(const std::vector<StemMatch>& list) {
  json a = json::array();
  for (const auto& m : list) a.push_back(to_json(m));
  return a;
}

uint32_t search_depth(std::optional<uint32_t> max_depth) {
  if (!max_depth) return kDefaultSearchDepth;
  return std::clamp<uint32_t>(*max_depth, 1, kMaxWalkDepth);
}

namespace {

void stems_walk(Walk& walk, const std::string& folder, uint32_t depth, const TextSet& stems,
                std::vector<StemMatch>& matches) {
  if (depth == 0 || matches.size() >= kMaxStemMatches) return;
  DirPtr dir = walk.enter(folder);
  if (!dir) return;
  const int dfd = dirfd(dir.get());
  while (matches.size() < kMaxStemMatches) {
    const dirent* e = readdir(dir.get());
    if (!e) break;
    if (is_dot_or_dotdot(e->d_name)) continue;
    const std::string_view name(e->d_name);
    // A name that is not UTF-8 cannot be handed back as text: neither walked nor matched.
    if (!base::utf8_valid(name)) continue;
    if (entry_is_dir(dfd, e)) {
      if (!is_skipped_folder(name)) stems_walk(walk, join(folder, e->d_name), depth - 1, stems, matches);
      continue;
    }
    auto ext = name_extension(name);
    if (!ext || !base::is_image_ext(*ext)) continue;
    auto stem = name_stem(name);
    if (!stem) continue;
    std::string low_stem = base::lower_unicode(*stem);
    if (!stems.count(low_stem)) continue;
    StemMatch m;
    m.path = join(folder, e->d_name);
    m.stem = std::move(low_stem);
    m.ext = base::lower_unicode(*ext);
    m.isRaw = base::is_raw_ext(*ext);
    m.size = entry_size(dfd, e);
    matches.push_back(std::move(m));
  }
}

void extensions_walk(Walk& walk, const std::string& folder, uint32_t depth, const TextSet& wanted,
                     std::vector<std::string>& paths) {
  if (depth == 0 || paths.size() >= kMaxDroppedPaths) return;
  std::vector<std::string> subdirs;
  std::vector<std::string> files;
  {
    DirPtr dir = walk.enter(folder);
    if (!dir) return;
    const int dfd = dirfd(dir.get());
    while (const dirent* e = readdir(dir.get())) {
      if (is_dot_or_dotdot(e->d_name)) continue;
      const std::string_view name(e->d_name);
      if (!base::utf8_valid(name)) continue;
      if (entry_is_dir(dfd, e)) {
        if (!is_skipped_folder(name)) subdirs.emplace_back(name);
      } else if (name.front() != '.' && has_wanted_ext(name, wanted)) {
        files.emplace_back(name);
      }
    }
  }
  // Within one folder the path order is the byte order of the names.
  std::sort(files.begin(), files.end());
  std::sort(subdirs.begin(), subdirs.end());
  for (const auto& f : files) {
    if (paths.size() >= kMaxDroppedPaths) return;
    paths.push_back(join(folder, f.c_str()));
  }
  for (const auto& d : subdirs) extensions_walk(walk, join(folder, d.c_str()), depth - 1, wanted, paths);
}

}  // namespace

void walk_for_stems(const std::string& folder, uint32_t depth, const TextSet& stems, std::vector<StemMatch>& matches) {
  Walk walk;
  stems_walk(walk, folder, depth, stems, matches);
}

void walk_for_extensions(const std::string& folder, uint32_t depth, const TextSet& wanted,
                         std::vector<std::string>& paths) {
  Walk walk;
  extensions_walk(walk, folder, depth, wanted, paths);
}

std::vector<StemMatch> find_images_by_stems(const std::vector<std::string>& dirs, const std::vector<std::string>& stems,
                                            std::optional<uint32_t> max_depth) {
  const uint32_t depth = search_depth(max_depth);
  auto set = std::make_shared<TextSet>();
  for (const auto& s : stems) set->insert(base::lower_unicode(s));
  if (set->empty()) return {};
  try {
    return runtime::run_blocking([dirs, set, depth]() {
      std::vector<StemMatch> matches;
      for (const auto& d : dirs)
        if (d.find('\0') == std::string::npos) walk_for_stems(d, depth, *set, matches);
      std::stable_sort(matches.begin(), matches.end(),
                       [](const StemMatch& a, const StemMatch& b) { return a.path < b.path; });
      return matches;
    });
  } catch (const runtime::JoinError& e) {
    throw CommandError(std::string("Falha na busca de originais: ") + e.what());
  }
}

std::vector<std::string> expand_dropped_paths(const std::vector<std::string>& paths,
                                              const std::vector<std::string>& exts) {
  TextSet wanted;
  for (const auto& e : exts) {
    std::string_view v(e);
    while (!v.empty() && v.front() == '.') v.remove_prefix(1);
    wanted.insert(base::lower_unicode(v));
  }
  std::vector<std::string> list;
  for (const auto& p : paths) {
    if (list.size() >= kMaxDroppedPaths) break;
    if (p.find('\0') != std::string::npos) continue;  // names nothing: the system would see less
    if (path_is_dir(p)) {
      walk_for_extensions(p, kMaxWalkDepth, wanted, list);
    } else if (path_is_file(p) && has_wanted_ext(final_name(p), wanted)) {
      list.push_back(p);
    }
  }
  std::vector<std::string> out;
  out.reserve(list.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(list.size());
  for (const auto& p : list)
    if (seen.insert(p).second) out.push_back(p);
  return out;
}

std::vector<std::string> list_dir_images(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    throw CommandError(std::string("Não foi possível ler a pasta: ") + base::kPathHasNul);
  DirPtr dir(opendir(path.c_str()));
  if (!dir) throw CommandError("Não foi possível ler a pasta: " + os_error_text(errno));
  const int dfd = dirfd(dir.get());
  std::vector<std::string> out;
  while (const dirent* e = readdir(dir.get())) {
    if (is_dot_or_dotdot(e->d_name)) continue;
    const std::string_view name(e->d_name);
    if (!base::utf8_valid(name)) continue;
    auto ext = name_extension(name);
    if (!ext || !base::is_image_ext(*ext)) continue;
    if (!entry_is_file(dfd, e)) continue;
    out.push_back(join(path, e->d_name));
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

}  // namespace kestro::files
