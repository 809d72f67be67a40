#pragma once
// The managed copies of ffmpeg and ffprobe: where they live, how a tool is found (managed
// copy first, then the search path, then fixed folders), and the status the page shows.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace kestro::mediatools {

// Platform key of this build: the operating system and the processor, joined by a hyphen.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// The media-tools folder (application data / "media-tools"). Creates nothing. Throws
// CommandError "Não foi possível localizar a pasta do aplicativo: …" when the application
// data folder cannot be resolved.
std::filesystem::path media_tools_dir();

// <tools folder>/bin/<name> when it exists; nullopt otherwise (also when the folder cannot
// be resolved).
std::optional<std::string> managed_tool_path(std::string_view name);
// The tool outside the tools folder: the first PATH entry that holds an executable file
// of that name, else the first fixed folder that holds the name.
std::optional<std::string> system_tool_path(std::string_view name);
// managed_tool_path, else system_tool_path. Nothing is cached.
std::optional<std::string> find_tool(std::string_view name);

// First line of "<path> -version" (trimmed, at most 120 characters); nullopt when the
// program does not start, exits non-zero or prints an empty first line.
std::optional<std::string> tool_version_line(const std::string& path);

// `version` of an installed.json text, nullopt when it is not a readable marker (not JSON,
// not an object, `version` missing, repeated or not a string, text after the object).
std::optional<std::string> parse_installed_marker(const std::string& text);

// The LtvMediaTools record; never fails.
json media_tools_status();

// Deletes the tools folder (when present) and answers the status afterwards.
json ltv_tools_remove();

// Folders tried, in order, after the search path. Tests may replace them.
const std::vector<std::filesystem::path>& fixed_tool_dirs();
void set_fixed_tool_dirs_for_tests(std::vector<std::filesystem::path> dirs);

}  // namespace kestro::mediatools
