#pragma once
// The page's files, compiled into the executable as Brotli streams, with the content-security
// hashes of its scripts. The table is generated from ui/dist when the application is built.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestro::app {

struct EmbeddedFile {
  const char* key;            // "/index.html", "/assets/App-xxxx.js"
  const unsigned char* data;  // one complete Brotli stream
  size_t size;
};

enum class CspKind { Script, Style };

struct CspHashEntry {
  CspKind kind;
  const char* source;  // "'sha256-<base64>'"
};

struct PageScriptHash {
  const char* page_key;  // an HTML file
  const char* source;    // hash source of one of its inline scripts
};

struct EmbeddedTables {
  const EmbeddedFile* files;
  size_t file_count;
  const CspHashEntry* script_hashes;
  size_t script_hash_count;
  const PageScriptHash* page_hashes;
  size_t page_hash_count;
};

// The generated tables of this build.
const EmbeddedTables& generated_tables();

class EmbeddedFileProvider {
 public:
  explicit EmbeddedFileProvider(const EmbeddedTables& tables);

  // Decodes the file completely; nullopt when no file has the key or its stream is broken.
  std::optional<std::vector<uint8_t>> get_file(std::string_view key) const;
  const EmbeddedFile* list_files(size_t* count) const {
    *count = tables_.file_count;
    return tables_.files;
  }
  // Every script hash, then the inline-script hashes of that page (if any).
  std::vector<CspHashEntry> csp_hashes_for(std::string_view key) const;

 private:
  const EmbeddedTables& tables_;
  std::unordered_map<std::string_view, const EmbeddedFile*> index_;
};

// Decodes one whole Brotli stream; nullopt when it is not a complete valid stream.
std::optional<std::vector<uint8_t>> brotli_decode(const unsigned char* data, size_t size);

}  // namespace kestro::app
