/*
 * Finds the page's compiled-in files by key and unpacks them on request. The constructor indexes
 * the table once; get_file then looks up an entry and passes its bytes to brotli_decode, afresh on
 * each call because nothing is cached. The index holds views and pointers into the tables, which
 * are themselves kept by reference, so they must outlive the provider.
 */
#include "shell/embedded_files.h"

#include <brotli/decode.h>

#include <memory>

namespace kestro::app {

std::optional<std::vector<uint8_t>> brotli_decode(const unsigned char* data, size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> st(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!st) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(size * 3);
  size_t avail_in = size;
  const uint8_t* next_in = data;
  uint8_t buf[64 * 1024];
  for (;;) {
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(st.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Output is collected before the result is looked at, since the call that ends the stream can
    // also yield bytes.
    out.insert(out.end(), buf, next_out);
    // Input left over after the end of the stream makes the whole decode fail.
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return avail_in == 0 ? std::optional(std::move(out)) : std::nullopt;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or the stream ended early
  }
}

EmbeddedFileProvider::EmbeddedFileProvider(const EmbeddedTables& tables) : tables_(tables) {
  // emplace keeps the first entry if a key occurs twice.
  for (size_t i = 0; i < tables_.file_count; ++i) index_.emplace(tables_.files[i].key, &tables_.files[i]);
}

std::optional<std::vector<uint8_t>> EmbeddedFileProvider::get_file(std::string_view key) const {
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  return brotli_decode(it->second->data, it->second->size);
}

std::vector<CspHashEntry> EmbeddedFileProvider::csp_hashes_for(std::string_view key) const {
  std::vector<CspHashEntry> out(tables_.script_hashes, tables_.script_hashes + tables_.script_hash_count);
  for (size_t i = 0; i < tables_.page_hash_count; ++i)
    if (key == tables_.page_hashes[i].page_key) out.push_back({CspKind::Script, tables_.page_hashes[i].source});
  return out;
}

}  // namespace kestro::app
