#pragma once
// JPEG decoding and encoding through the libjpeg (version 62) programming interface.
// The library's fatal errors never end the process: they come back as CommandError with the
// optimiser's messages.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "optimize/memory_pool.h"
#include "optimize/metadata.h"
#include "optimize/similarity.h"

namespace kestro::optimize {

// Largest decoded picture (RGB bytes) and working memory the decoder accepts.
struct DecodeLimits {
  uint64_t max_rgb_bytes = 512ull << 20;
  uint64_t max_library_memory = 1ull << 30;
};

// Whole picture as 8-bit RGB. Grey expands to three channels; CMYK/YCCK converts to RGB.
// Header failure: "JPEG inválido: …"; pixel failure (a truncated scan included):
// "Falha ao decodificar JPEG: …".
Picture decode_jpeg_rgb(Bytes bytes, const DecodeLimits& limits = {});

// The same decode as decode_jpeg_rgb followed by luma_grid, without keeping the whole picture:
// the sampled rows are taken as they stream out of the decoder.
LumaGrid decode_luma_grid(Bytes bytes, const DecodeLimits& limits = {});

// A candidate encoding together with its grey grid, decoded while it was being written.
struct MeasuredEncoding {
  std::vector<uint8_t> bytes;
  std::optional<LumaGrid> grid;  // none when decoding failed
  std::string grid_error;        // the decoder's message then
};

// encode_jpeg, with decode_luma_grid running on a second thread over the bytes as the encoder
// writes them, so that a candidate's decode overlaps its encode. The encoder's failure is thrown;
// the decoder's is answered in grid_error. size_hint reserves room for the encoding.
MeasuredEncoding encode_and_decode_grid(const Picture& picture, int q, const std::vector<KeptSegment>& segments,
                                        const std::optional<JpegDensity>& density, size_t size_hint = 0);

// How the encoder writes its entropy-coded data; the decoded pixels are the same every way.
// `fast`: the library's baseline defaults (the quality search). `optimised`: baseline with
// Huffman tables computed for the picture. `progressive`: optimised tables and progressive
// scans, the smallest for photos (a tiny picture may come out smaller as `optimised`).
enum class EntropyCoding { fast, optimised, progressive };

// Encodes the picture at quality q (1 … 100), the given segments after the JFIF header and,
// when given, the pixel density.
std::vector<uint8_t> encode_jpeg(const Picture& picture, int q, const std::vector<KeptSegment>& segments,
                                 const std::optional<JpegDensity>& density, EntropyCoding coding = EntropyCoding::fast);

// The same picture with its entropy-coded data written again as `coding` asks, losslessly
// (the quantised coefficients are copied, never decoded to pixels): the given segments after
// the JFIF header, whose version and pixel density are kept. Failure: "Erro interno no
// codificador JPEG.".
std::vector<uint8_t> transcode_jpeg(Bytes jpeg, const std::vector<KeptSegment>& segments, EntropyCoding coding);

// Which rewrites compact_jpeg made in full. A large picture first has a sample of its rows
// (every eighth row of MCUs) written both ways, and one kind only is written in full: progressive
// when its sample is more than 1 % smaller, optimised baseline otherwise. A small picture is
// written both ways and the smaller kept.
struct CompactChoice {
  bool sampled = false;
  bool progressive = false;
  bool optimised = false;
};

// The picture written again losslessly in the fewest bytes this encoder manages: optimised
// Huffman tables as progressive scans or as baseline, the coefficients read once for both.
// Failure: "Erro interno no codificador JPEG.".
std::vector<uint8_t> compact_jpeg(Bytes jpeg, const std::vector<KeptSegment>& segments,
                                  CompactChoice* choice = nullptr);

// One encoding held as its quantised coefficients, before entropy coding: the headers the encoder
// writes ahead of its data (SOI … SOS, then EOI; no APP1/APP2 segments) and every block in the
// order the encoder codes them (MCU by MCU, 64 coefficients each). It decodes to exactly the
// pixels of encode_jpeg's bytes at the same quality; the bytes themselves are made once, for the
// encoding that is kept (write_compact).
struct MappedBlocks {
  size_t bytes = 0;
  void operator()(int16_t* p) const { pool_give(p, bytes); }
};
struct QuantisedPicture {
  int quality = 0;
  std::vector<uint8_t> headers;
  std::unique_ptr<int16_t[], MappedBlocks> blocks;
  size_t block_count = 0;
};

// The picture as the encoder's DCT reads it (colour converted, chroma downsampled, edges padded to
// whole blocks), kept from the first quantisation of a picture for the next ones, which then start
// at the DCT. The same for every quality.
struct SamplePlanes {
  bool ready = false;
  uint32_t width = 0, height = 0;  // of the picture they were taken from
  size_t stride[3] = {};
  size_t rows[3] = {};
  std::vector<uint8_t, PoolAllocator<uint8_t>> data[3];
};

// A quantised candidate together with its grey grid.
struct MeasuredQuantisation {
  QuantisedPicture coefficients;
  std::optional<LumaGrid> grid;  // none when decoding failed
  std::string grid_error;        // the decoder's message then
};

// encode_jpeg's work up to the quantiser, at quality q with the library's defaults, while a second
// thread decodes the blocks as they come (dequantisation, inverse DCT, upsampling, colour) into
// the grey grid: the same grid decode_luma_grid gives for encode_jpeg's bytes. The storage of
// `reuse`, a candidate no longer wanted, is taken again when large enough. With `planes`, the
// picture's samples are kept there by the first call and read from there by the next ones (for
// the same picture). The encoder's failure is thrown; the decoder's is answered in grid_error.
MeasuredQuantisation quantise_and_decode_grid(const Picture& picture, int q, const std::optional<JpegDensity>& density,
                                              QuantisedPicture reuse = {}, SamplePlanes* planes = nullptr);

// The quantised picture written out in the fewest bytes, with the given segments after the JFIF
// header: as compact_jpeg chooses, and a small picture also with the standard tables when those
// come out smaller. Failure: "Erro interno no codificador JPEG.".
std::vector<uint8_t> write_compact(const QuantisedPicture& picture, const std::vector<KeptSegment>& segments,
                                   CompactChoice* choice = nullptr, size_t size_hint = 0);

// Size of the buffer the encoder hands to the library for a W × H picture.
size_t encoder_buffer_size(uint32_t w, uint32_t h);

// True when the build encodes with mozjpeg rather than libjpeg-turbo.
bool encoder_is_mozjpeg();

}  // namespace kestro::optimize
