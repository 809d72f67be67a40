#pragma once
// Run-time allow list of the local-file asset protocol (asset://localhost/<path>).
// Commands add files and folders; the shell's scheme handler asks before serving.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace kestro::shell {

class AssetScope {
 public:
  static AssetScope& global();

  // Adds one file. The path is made canonical when it exists (else kept lexically normal).
  void allow_file(const std::filesystem::path& file);
  // Adds a folder: its direct files, and with recursive everything below it.
  void allow_dir(const std::filesystem::path& dir, bool recursive);
  // True when the (canonical, absolute) path lies in the scope.
  bool is_allowed(const std::filesystem::path& canonical) const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::set<std::string> files_;
  std::set<std::string> dirs_;
  std::set<std::string> trees_;
};

}  // namespace kestro::shell
