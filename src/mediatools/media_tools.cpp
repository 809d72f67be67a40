#include "mediatools/media_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/child_process.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "mediatools/strict_json.h"

namespace kestro::mediatools {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kVersionLineChars = 120;

// The places where a hand-unpacked ffmpeg build usually sits when it is not on PATH.
std::vector<fs::path>& fixed_dirs_storage() {
  static std::vector<fs::path> dirs = {"/opt/ffmpeg/bin", "/usr/local/ffmpeg/bin"};
  return dirs;
}

// "Exists": the file system reports metadata for the path (a folder counts).
bool path_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::string path_text(const fs::path& p) {
  return base::utf8_lossy(p.native());
}

std::optional<std::string> read_managed_version() {
  try {
    std::ifstream in(media_tools_dir() / "installed.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    const std::string text = ss.str();
    if (!base::utf8_valid(text)) return std::nullopt;
    return parse_installed_marker(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

fs::path media_tools_dir() {
  try {
    return base::app_data_dir() / "media-tools";
  } catch (const std::exception& e) {
    throw CommandError(std::string("Não foi possível localizar a pasta do aplicativo: ") + e.what());
  }
}

std::optional<std::string> managed_tool_path(std::string_view name) {
  fs::path dir;
  try {
    dir = media_tools_dir();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const fs::path p = dir / "bin" / fs::path(std::string(name));
  if (!path_exists(p)) return std::nullopt;
  return path_text(p);
}

std::optional<std::string> system_tool_path(std::string_view name) {
  const std::string file(name);
  // The search path, as a shell would walk it; relative and empty entries (the current
  // folder) are not searched.
  if (const char* path = std::getenv("PATH"); path && *path) {
    std::string_view rest(path);
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty() && entry.front() == '/') {
        const fs::path candidate = fs::path(std::string(entry)) / file;
        if (is_executable_file(candidate)) return path_text(candidate);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const auto& dir : fixed_tool_dirs()) {
    const fs::path candidate = dir / file;
    if (path_exists(candidate)) return path_text(candidate);
  }
  return std::nullopt;
}

std::optional<std::string> find_tool(std::string_view name) {
  if (auto managed = managed_tool_path(name)) return managed;
  return system_tool_path(name);
}

std::optional<std::string> tool_version_line(const std::string& path) {
  const base::ChildResult r = base::run_child(path, {"-version"});
  if (!r.success()) return std::nullopt;
  const std::string text = base::utf8_lossy(r.out);
  const std::string_view first = std::string_view(text).substr(0, text.find('\n'));
  const std::string_view line = base::trim_unicode_space(first);
  if (line.empty()) return std::nullopt;
  return base::utf8_first(line, kVersionLineChars);
}

std::optional<std::string> parse_installed_marker(const std::string& text) {
  try {
    const json v = parse_without_repeats(text, [](const std::vector<std::string>& parent, const std::string& key) {
      return parent.empty() && key == "version";
    });
    if (!v.is_object()) return std::nullopt;
    const auto it = v.find("version");
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

json media_tools_status() {
  const auto managed_ffmpeg = managed_tool_path("ffmpeg");
  const auto managed_ffprobe = managed_tool_path("ffprobe");
  const auto ffmpeg = managed_ffmpeg ? managed_ffmpeg : system_tool_path("ffmpeg");
  const auto ffprobe = managed_ffprobe ? managed_ffprobe : system_tool_path("ffprobe");
  const bool managed = managed_ffmpeg.has_value() && managed_ffprobe.has_value();
  const std::optional<std::string> version_label = ffmpeg ? tool_version_line(*ffmpeg) : std::nullopt;
  const std::optional<std::string> managed_version = managed ? read_managed_version() : std::nullopt;

  auto text_or_null = [](const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); };
  json out = json::object();
  out["ffmpeg"] = text_or_null(ffmpeg);
  out["ffprobe"] = text_or_null(ffprobe);
  out["managed"] = managed;
  out["managedVersion"] = text_or_null(managed_version);
  out["versionLabel"] = text_or_null(version_label);
  out["platform"] = std::string(kPlatformKey);
  return out;
}

json ltv_tools_remove() {
  const fs::path dir = media_tools_dir();
  std::error_code ec;
  if (path_exists(dir)) {
    const fs::file_status st = fs::symlink_status(dir, ec);
    if (fs::is_directory(st) || fs::is_symlink(st)) {
      fs::remove_all(dir, ec);
      if (ec) throw CommandError("Falha ao remover: " + os_error_text(ec));
    } else {
      // Something other than a folder stands where the folder belongs: leave it alone.
      throw CommandError("Falha ao remover: " + os_error_text(ENOTDIR));
    }
  }
  return media_tools_status();
}

const std::vector<fs::path>& fixed_tool_dirs() {
  return fixed_dirs_storage();
}

void set_fixed_tool_dirs_for_tests(std::vector<fs::path> dirs) {
  fixed_dirs_storage() = std::move(dirs);
}

}  // namespace kestro::mediatools
