#pragma once
// Finding image files on local disks: search of originals by file stem, expansion of dropped
// files and folders, and the image listing of one folder.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/json.h"

namespace kestro::files {

// One found original. Sent with the keys path, stem, ext, isRaw, size in this order.
struct StemMatch {
  std::string path;
  std::string stem;  // lower-cased
  std::string ext;   // lower-cased, without the dot
  bool isRaw = false;
  uint64_t size = 0;
};
json to_json(const StemMatch& m);
json to_json(const std::vector<StemMatch>& list);

inline constexpr size_t kMaxStemMatches = 20000;
inline constexpr size_t kMaxDroppedPaths = 50000;
inline constexpr uint32_t kDefaultSearchDepth = 6;
inline constexpr uint32_t kMaxWalkDepth = 12;
// Folders one walk reads at most. A walk follows links but reads each folder (device and
// inode) once, so loops end; this cap bounds a link into a huge tree.
inline constexpr size_t kMaxWalkFolders = 100000;

using TextSet = std::unordered_set<std::string>;

// maxDepth: absent -> 6, 0 -> 1, above 12 -> 12.
uint32_t search_depth(std::optional<uint32_t> max_depth);

// Walks folder (level 1) down to depth levels (each folder read once, see kMaxWalkFolders), appending files whose
// lower-cased stem is in stems and whose extension is an image extension. Stops at 20,000 matches.
void walk_for_stems(const std::string& folder, uint32_t depth, const TextSet& stems, std::vector<StemMatch>& matches);
// Walks folder down to depth levels: its own wanted files (sorted by name, "."-names left out),
// then each sub-folder in name order. Stops at 50,000 paths.
void walk_for_extensions(const std::string& folder, uint32_t depth, const TextSet& wanted,
                         std::vector<std::string>& paths);

// Search of originals; the walk runs as one job on the blocking pool. Sorted by path (bytes).
std::vector<StemMatch> find_images_by_stems(const std::vector<std::string>& dirs, const std::vector<std::string>& stems,
                                            std::optional<uint32_t> max_depth);
// Files and folders dropped on the page -> the flat, de-duplicated list of wanted files.
std::vector<std::string> expand_dropped_paths(const std::vector<std::string>& paths,
                                              const std::vector<std::string>& exts);
// Image files directly inside one folder, sorted by path (bytes).
std::vector<std::string> list_dir_images(const std::string& path);

}  // namespace kestro::files
