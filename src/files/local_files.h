#pragma once
// Local files the page cannot reach by itself: asset-protocol authorisation, printer hot-folder
// files, text exports and small text files.
#include <cstdint>
#include <string>
#include <vector>

namespace kestro::files {

inline constexpr size_t kMaxAuthorizedPaths = 5000;
inline constexpr uint64_t kMaxTextFileBytes = 4194304;  // 4 MiB
inline constexpr const char* kDefaultPrintName = "impressao.jpg";

// Allows each existing file for the asset protocol, in order; stops at the first failure.
void authorize_asset_paths(const std::vector<std::string>& paths);
// Writes the decoded bytes into the existing folder dir; answers the path written.
std::string save_print_file(const std::string& dir, const std::string& filename, const std::string& data_base64);
// The same with the bytes the calling window posted to the shell under handle (taken once).
std::string save_print_file_body(const std::string& dir, const std::string& filename, const std::string& handle,
                                 const std::string& window);
// The bytes of a handle are gone (expired, taken, another window's) or never arrived whole.
inline constexpr const char* kBodyLost = "Os dados do arquivo não chegaram ao aplicativo. Gere o arquivo novamente.";
// Writes content as UTF-8 bytes to dest_path (created or truncated).
void save_text_file(const std::string& dest_path, const std::string& content);
// Reads a text file of at most 4 MiB that must be valid UTF-8.
std::string read_text_file(const std::string& path);

// The file name a print file is written under: "/" and "\" become "_"; blank -> impressao.jpg.
std::string print_file_name(const std::string& filename);
// Why text is not strict standard Base64 (padding, alphabet, trailing bits), "" when it is.
std::string base64_fault(std::string_view text);

}  // namespace kestro::files
