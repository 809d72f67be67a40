/*
 * Keeps three sets of path strings under one mutex: single files, folders matched by direct
 * parent, and whole trees. Paths are normalised when added, while a lookup resolves no symlinks,
 * so callers must pass a canonical path.
 */
#include "shell/asset_scope.h"

#include "ipc/asset_grants.h"

namespace kestro::shell {
namespace fs = std::filesystem;
namespace {

std::string normal(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) c = fs::absolute(p, ec).lexically_normal();
  // The fallback can leave "/a/b/", which would not equal the parent "/a/b" of a file; the trim
  // fixes that but keeps the root "/".
  std::string s = c.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The commands' grants land in the process-wide scope.
[[maybe_unused]] const bool kReceivesGrants =
    (ipc::set_asset_file_receiver([](const fs::path& file) { AssetScope::global().allow_file(file); }), true);

}  // namespace

AssetScope& AssetScope::global() {
  static AssetScope scope;
  return scope;
}

void AssetScope::allow_file(const fs::path& file) {
  std::lock_guard lock(mu_);
  files_.insert(normal(file));
}

void AssetScope::allow_dir(const fs::path& dir, bool recursive) {
  std::lock_guard lock(mu_);
  (recursive ? trees_ : dirs_).insert(normal(dir));
}

bool AssetScope::is_allowed(const fs::path& canonical) const {
  const std::string s = canonical.lexically_normal().string();
  std::lock_guard lock(mu_);
  if (files_.count(s)) return true;
  const std::string parent = canonical.lexically_normal().parent_path().string();
  if (dirs_.count(parent)) return true;
  for (const auto& t : trees_) {
    // Tree "/a/b" admits "/a/b/c" but not "/a/bc" or itself; root already ends in the slash.
    if (s.size() > t.size() && s.compare(0, t.size(), t) == 0 && (t == "/" || s[t.size()] == '/')) return true;
  }
  return false;
}

void AssetScope::clear() {
  std::lock_guard lock(mu_);
  files_.clear();
  dirs_.clear();
  trees_.clear();
}

}  // namespace kestro::shell
