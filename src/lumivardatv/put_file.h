#pragma once
// Sending one package file to a pre-signed object-storage address with an HTTP PUT.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "ipc/bridge.h"
#include "base/json.h"
#include "http/http_client.h"

namespace kestro::lumivardatv {

inline constexpr uint64_t kWholeFileLimit = 33'554'432;  // 32 MiB: read whole up to here
inline constexpr uint64_t kUploadChunk = 8'388'608;      // 8 MiB per progress step beyond it
inline constexpr std::size_t kErrorExcerptChars = 300;

struct PutFileArgs {
  std::string url;
  std::string path;
  std::string content_type;
  std::optional<std::map<std::string, std::string>> extra_headers;
};

// Client settings of every upload (connect timeout 20 s, no overall limit); tests add their CA.
http::ClientOptions put_client_options();
void set_put_client_options_for_tests(std::optional<http::ClientOptions> options);

json ltv_put_file(const PutFileArgs& args, const ipc::ProgressChannel& progress);

}  // namespace kestro::lumivardatv
