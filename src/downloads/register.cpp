/*
 * Binds three command names to the download functions, reading their arguments by name and
 * returning the results as JSON.
 */
#include "ipc/bridge.h"
#include "downloads/downloads.h"
#include "downloads/preview_cache.h"

namespace kestro::downloads {

void register_commands(ipc::CommandTable& table) {
  table.bind("download_image", [](const ipc::Args& a, ipc::CallContext&) {
    return download_image(a.text("url"), a.channel("onProgress"));
  });
  // The std::any holds a std::vector<ZipEntry>, the type a.record asks for below; the two must
  // change together.
  table.bind_record("download_photos_zip", "files", [](const json& v) -> std::any { return decode_zip_entries(v); });
  table.bind("download_photos_zip", [](const ipc::Args& a, ipc::CallContext&) {
    return json(
        download_photos_zip(a.record<std::vector<ZipEntry>>("files"), a.text("destPath"), a.channel("onProgress")));
  });
  table.bind("download_file_to", [](const ipc::Args& a, ipc::CallContext&) {
    return json(download_file_to(a.text("url"), a.text("destPath")));
  });
}

}  // namespace kestro::downloads
