#pragma once
// The way back of the page's byte path: a local file of the asset scope read for the application's
// own page by the web process module (see body_endpoint.cpp). The shell checks who asks and opens
// the file; the descriptor goes to the module, which reads the asked range itself. This is the part
// that needs no GTK: who may ask, and the opening with the asset scheme's own checks.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/asset_scope.h"
#include "shell/body_route.h"
#include "shell/protocols.h"

namespace kestro::shell {

// The name of the module's message asking for a file, and of the shell's reply.
inline constexpr std::string_view kFileMessage = "kestro-file";

// Whether a page may have a file opened: the key it gave must be the shell's call key (a shell
// without one hands out nothing), and the page must be the application's own page shown in one of
// its windows. Answers the refusal (403), or nullopt.
std::optional<BytesAnswer> file_reader_refusal(std::string_view key, std::string_view call_key, bool from_local_window);

// A file opened for a page's read: status 200 with the file (the whole of it), 403 outside the
// scope or not a regular file, 404 missing; the text says which. The same checks as the asset
// scheme's (open_in_scope). May wait on the disk: never on the UI thread.
struct FileAnswer : BytesAnswer {
  std::shared_ptr<FileSpan> file;
};
FileAnswer open_file_for_page(const AssetScope& scope, const std::string& path);

}  // namespace kestro::shell
