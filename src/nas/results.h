#pragma once
// Reading DSM listings and search results into the records the page receives.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"

namespace kestro::nas {

struct SynoFolder {
  std::string path;  // never empty
  std::string name;
};
json to_json(const std::vector<SynoFolder>& folders);

// One original found on the NAS (same keys, in this order, as the local search answers).
struct StemMatch {
  std::string path;
  std::string stem;  // lower-cased
  std::string ext;   // lower-cased
  bool is_raw = false;
  uint64_t size = 0;
};
json to_json(const std::vector<StemMatch>& matches);

// The folders of a List answer's `data`: rows of `shares` (when present) else of `files`,
// kept when `isdir` is true and `path` a non-empty text, sorted stably by lower-cased name.
std::vector<SynoFolder> folders_from_listing(const json& data);

// The matches of one search call, gathered over every folder and poll.
class StemMatches {
 public:
  explicit StemMatches(const std::vector<std::string>& stems);
  // The search pattern: the stems as given, joined with one space.
  const std::string& pattern() const { return pattern_; }
  // Adds the result entry when it is an image whose lower-cased stem is wanted and whose path
  // is not listed yet; anything else is skipped.
  void examine(const json& entry);
  // The matches sorted by path (byte order, stable).
  std::vector<StemMatch> sorted() const;

 private:
  std::set<std::string> wanted_;
  std::string pattern_;
  std::vector<StemMatch> found_;
  std::set<std::string> paths_;
};

}  // namespace kestro::nas
