/*
 * Applies the shared call-key and window check to file requests, and turns what open_in_scope
 * found into a status with either the open file or a text for the refusal.
 */
#include "shell/file_route.h"

namespace kestro::shell {

std::optional<BytesAnswer> file_reader_refusal(std::string_view key, std::string_view call_key,
                                               bool from_local_window) {
  return module_call_refusal(key, call_key, from_local_window, "files are only read for the application's own page");
}

FileAnswer open_file_for_page(const AssetScope& scope, const std::string& path) {
  ScopedFile opened = open_in_scope(scope, path);
  FileAnswer out;
  // The status from open_in_scope counts only when no file came back; the default branch below
  // changes the text but keeps that number.
  out.status = opened.file ? 200 : opened.status;
  switch (out.status) {
    case 200:
      out.file = std::move(opened.file);
      break;
    case 404:
      out.text = "the file does not exist";
      break;
    default:
      out.text = "the file is outside the asset scope or not a regular file";
      break;
  }
  return out;
}

}  // namespace kestro::shell
