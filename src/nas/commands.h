#pragma once
// The NAS commands as plain functions over their decoded arguments. Each throws CommandError
// with the Portuguese message the page shows.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "nas/results.h"
#include "nas/syno_client.h"

namespace kestro::nas {

// Signs in and answers the session id.
std::string syno_login(const Connection& conn, const std::string& account, const std::string& password);
// Ends the session; never fails once the client and address are built.
void syno_logout(const Connection& conn, const std::string& sid);

// The shared folders (path absent or empty) or the sub-folders of path, sorted by name.
std::vector<SynoFolder> syno_list_folders(const Connection& conn, const std::string& sid,
                                          const std::optional<std::string>& path);
// Searches each folder in turn for image files whose lower-cased stem is one of stems.
std::vector<StemMatch> syno_find_by_stems(const Connection& conn, const std::string& sid,
                                          const std::vector<std::string>& folders,
                                          const std::vector<std::string>& stems);

// Cache of originals: <cache>/kestro-esteira-syno/<djb2(host \n account)>/.
std::filesystem::path syno_cache_root();
std::filesystem::path syno_cache_dir(const std::string& host, const std::string& account);
// The text after the last "/" or "\" of a NAS path (the whole path when it has neither).
std::string last_path_component(const std::string& nas_path);
// <djb2(host \n account \n path)>_<last component>
std::string cached_file_name(const std::string& host, const std::string& account, const std::string& nas_path);

// Downloads the NAS file into the cache once, allows it for the asset protocol and answers
// its local path.
std::string syno_fetch_original(const Connection& conn, const std::string& account, const std::string& sid,
                                const std::string& nas_path);
// Deletes the cache folder of host and account, and forgets the certificate trusted for host.
void syno_clear_cache(const std::string& host, const std::string& account);

}  // namespace kestro::nas
