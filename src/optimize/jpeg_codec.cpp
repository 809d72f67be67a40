#include "optimize/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <exception>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>  // the entropy coder's slots, which the quantised pictures below take over
// clang-format on

#include "base/big_buffer.h"
#include "base/error.h"
#include "base/jpeg_errors.h"
#include "optimize/memory_pool.h"

// A whole-image coefficient array of the rewriting below (the library's own type is opaque).
struct jvirt_barray_control {
  JBLOCKARRAY rows = nullptr;  // numrows row pointers into the same mapping
  JDIMENSION numrows = 0;
  void* mapping = nullptr;
  size_t bytes = 0;
};

namespace kestro::optimize {
namespace {

using JumpingErrors = JpegErrors;
constexpr auto arm = arm_jpeg_errors;
constexpr auto limit_scans = limit_jpeg_scans;

// Bytes handed from an encoder to a decoder running beside it.
struct ByteStream {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint8_t> data;  // everything written so far
  bool closed = false;        // the encoder has finished, or failed

  void append(const uint8_t* p, size_t n) {
    {
      std::lock_guard lock(mu);
      data.insert(data.end(), p, p + n);
    }
    cv.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mu);
      closed = true;
    }
    cv.notify_all();
  }
};

// ---------------------------------------------------------------------------------------
// Decoding

// libjpeg source that reads a ByteStream, waiting for the encoder when it has read all so far.
struct StreamSource {
  jpeg_source_mgr pub;
  ByteStream* stream = nullptr;
  size_t pos = 0;
  uint8_t chunk[1 << 16];
};

// Copies the next bytes of the stream into the chunk; 0 once the stream is closed and read.
size_t take_chunk(StreamSource* s) {
  std::unique_lock lock(s->stream->mu);
  s->stream->cv.wait(lock, [s] { return s->stream->data.size() > s->pos || s->stream->closed; });
  const size_t n = std::min(sizeof s->chunk, s->stream->data.size() - s->pos);
  std::memcpy(s->chunk, s->stream->data.data() + s->pos, n);
  s->pos += n;
  return n;
}

void stream_init(j_decompress_ptr) {}
void stream_term(j_decompress_ptr) {}

boolean stream_fill(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<StreamSource*>(cinfo->src);
  const size_t n = take_chunk(s);  // no lock is held past this call: the warning below may jump
  if (n == 0) {
    static const JOCTET kEoi[2] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->pub.next_input_byte = kEoi;
    s->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  s->pub.next_input_byte = s->chunk;
  s->pub.bytes_in_buffer = n;
  return TRUE;
}

void stream_skip(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (n > static_cast<long>(src->bytes_in_buffer)) {
    n -= static_cast<long>(src->bytes_in_buffer);
    stream_fill(cinfo);
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= static_cast<size_t>(n);
}

// Quantised blocks handed from an encoder's front end to a decoder running beside it. The
// encoder appends each MCU's blocks where its entropy coder would have coded them; the decoder
// takes them, in the same order, where its entropy decoder would have read them: the Huffman
// coding of a candidate and its decoding, which change nothing in the pixels, are never done.
struct BlockFeed {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint8_t> headers;  // SOI … SOS, then EOI; set once, before the first block
  bool headers_ready = false;
  int16_t* blocks = nullptr;  // DCTSIZE2 coefficients per block, MCU by MCU
  size_t capacity = 0;        // in blocks
  size_t written = 0;         // blocks published by the encoder
  bool closed = false;        // the encoder has finished, or failed

  size_t read = 0;       // decoder side: blocks taken so far
  size_t available = 0;  // decoder side: `written` as last seen

  void publish(size_t n) {
    {
      std::lock_guard lock(mu);
      written = n;
    }
    cv.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mu);
      closed = true;
    }
    cv.notify_all();
  }
  // Waits for the headers; false when the encoder stopped before writing them.
  bool wait_headers() {
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return headers_ready || closed; });
    return headers_ready;
  }
};

// Where decoded rows go: the whole picture, or the sampled cells of the grid.
struct DecodeJob {
  jpeg_decompress_struct cinfo;
  JumpingErrors err;
  jpeg_progress_mgr progress{};
  bool created = false;
  bool in_pixels = false;  // the headers were accepted

  DecodeLimits limits;
  Picture* picture = nullptr;  // whole-picture mode
  LumaGrid* grid = nullptr;    // grid mode
  GridGeometry geo;

  uint32_t width = 0, height = 0;
  int components = 3;  // of the library's output: 1 (grey), 3 (RGB) or 4 (CMYK)
  bool adobe_inverted = false;
  std::vector<uint8_t> strip;  // rows read when they cannot go straight into the picture
  std::vector<JSAMPROW> rows;
  uint32_t next_grid_row = 0;
  StreamSource* source = nullptr;  // reading from an encoder instead of a byte block
  BlockFeed* feed = nullptr;       // blocks handed over by a quantiser instead of entropy-coded data
  // The planes of a raw decode (luma, blue and red chroma) and their row pointers.
  std::vector<uint8_t> planes[3];  // a PlaneRing's bands
  std::vector<JSAMPROW> plane_rows[3];

  ~DecodeJob() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

void to_rgb(const DecodeJob& j, const uint8_t* src, uint8_t* dst, uint32_t n) {
  if (j.components == 3) {
    std::memcpy(dst, src, static_cast<size_t>(n) * 3);
  } else if (j.components == 1) {
    for (uint32_t i = 0; i < n; ++i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = src[i];
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      unsigned c = src[4 * i], m = src[4 * i + 1], y = src[4 * i + 2], k = src[4 * i + 3];
      if (!j.adobe_inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      dst[3 * i] = static_cast<uint8_t>((c * k + 127) / 255);
      dst[3 * i + 1] = static_cast<uint8_t>((m * k + 127) / 255);
      dst[3 * i + 2] = static_cast<uint8_t>((y * k + 127) / 255);
    }
  }
}

// One RGB pixel of a row as the library delivered it.
void pixel_rgb(const DecodeJob& j, const uint8_t* row, uint32_t x, uint8_t out[3]) {
  to_rgb(j, row + size_t(x) * j.components, out, 1);
}

// Sets up the output once the headers are known (outside libjpeg calls, so it may throw).
void prepare_output(DecodeJob& j) {
  j.width = j.cinfo.image_width;
  j.height = j.cinfo.image_height;
  const uint64_t rgb_bytes = uint64_t(j.width) * j.height * 3;
  if (j.width == 0 || j.height == 0 || rgb_bytes > j.limits.max_rgb_bytes) {
    throw CommandError("Falha ao decodificar JPEG: imagem grande demais para o decodificador (" +
                       std::to_string(j.width) + "x" + std::to_string(j.height) + ")");
  }
  const bool direct = j.picture && j.components == 3;
  if (j.picture) {
    j.picture->width = j.width;
    j.picture->height = j.height;
    j.picture->rgb.assign(static_cast<size_t>(rgb_bytes), 0);
  } else {
    j.geo = grid_geometry(j.width, j.height);
    j.grid->width = j.geo.width;
    j.grid->height = j.geo.height;
    j.grid->pixels.assign(static_cast<size_t>(j.geo.width) * j.geo.height, 0);
  }
  if (!direct) j.strip.assign(static_cast<size_t>(j.width) * j.components * 16, 0);
  j.rows.resize(16);
}

// Consumes `got` rows starting at image row y0 that the library wrote into the strip.
void take_strip_rows(DecodeJob& j, uint32_t y0, uint32_t got) {
  const size_t stride = size_t(j.width) * j.components;
  for (uint32_t i = 0; i < got; ++i) {
    const uint32_t y = y0 + i;
    const uint8_t* src = j.strip.data() + stride * i;
    if (j.picture) {
      to_rgb(j, src, j.picture->rgb.data() + size_t(y) * j.width * 3, j.width);
      continue;
    }
    // Several grid rows may sample the same image row.
    while (j.next_grid_row < j.geo.height && j.geo.src_y[j.next_grid_row] == y) {
      uint8_t* dst = j.grid->pixels.data() + size_t(j.next_grid_row) * j.geo.width;
      for (uint32_t k = 0; k < j.geo.width; ++k) {
        uint8_t px[3];
        pixel_rgb(j, src, j.geo.src_x[k], px);
        dst[k] = grey_level(px[0], px[1], px[2]);
      }
      ++j.next_grid_row;
    }
  }
}

// The entropy decoder's slot while a BlockFeed supplies the blocks (no lock is held when the
// error below jumps).
boolean feed_mcu(j_decompress_ptr cinfo, JBLOCKROW* MCU_data) {
  BlockFeed* f = static_cast<DecodeJob*>(cinfo->client_data)->feed;
  const size_t n = size_t(cinfo->blocks_in_MCU);
  if (f->read + n > f->available) {
    {
      std::unique_lock lock(f->mu);
      f->cv.wait(lock, [&] { return f->written >= f->read + n || f->closed; });
      f->available = f->written;
    }
    if (f->read + n > f->available) ERREXIT(cinfo, JERR_INPUT_EOF);  // the encoder stopped short
  }
  for (size_t b = 0; b < n; ++b) std::memcpy(MCU_data[b][0], f->blocks + (f->read + b) * DCTSIZE2, sizeof(JBLOCK));
  f->read += n;
  return TRUE;
}

// The grey grid of a 2×2-subsampled YCbCr picture from the library's planes, before its
// upsampling and colour conversion: only the grid's cells are upsampled and converted, with the
// arithmetic the library applies to every pixel (its smooth 2×2 upsampling: each output sample
// weighs the nearer chroma sample 3 to 1 against its neighbour, in each direction, edges
// repeated; then its fixed-point YCbCr → RGB conversion).
bool raw_grid_fits(const jpeg_decompress_struct& c) {
  if (c.jpeg_color_space != JCS_YCbCr || c.num_components != 3) return false;
  if (c.comp_info[0].h_samp_factor != 2 || c.comp_info[0].v_samp_factor != 2) return false;
  for (int ci = 1; ci < 3; ++ci)
    if (c.comp_info[ci].h_samp_factor != 1 || c.comp_info[ci].v_samp_factor != 1) return false;
  // Narrower chroma is upsampled by plain repetition in the library.
  return c.do_fancy_upsampling && (c.image_width + 1) / 2 > 2;
}

struct YccToRgb {
  int cr_r[256], cb_b[256], cr_g[256], cb_g[256];
  YccToRgb() {
    constexpr int kBits = 16;
    constexpr int kHalf = 1 << (kBits - 1);
    const auto fix = [](double v) { return static_cast<int>(v * (1 << kBits) + 0.5); };
    for (int i = 0; i < 256; ++i) {
      const int x = i - 128;
      cr_r[i] = (fix(1.40200) * x + kHalf) >> kBits;
      cb_b[i] = (fix(1.77200) * x + kHalf) >> kBits;
      cr_g[i] = -fix(0.71414) * x;
      cb_g[i] = -fix(0.34414) * x + kHalf;
    }
  }
  uint8_t grey(int y, int cb, int cr) const {
    const auto limit = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    return grey_level(limit(y + cr_r[cr]), limit(y + ((cb_g[cb] + cr_g[cr]) >> 16)), limit(y + cb_b[cb]));
  }
};

// The planes of a raw decode, three bands (rows of iMCUs) deep: the grid rows of one band need the
// chroma rows just above and below it, so they are made once the band after it is read.
struct PlaneRing {
  static constexpr size_t kBands = 3;
  size_t stride[3] = {};
  size_t band_rows[3] = {};  // rows of each component per band
  const uint8_t* row(const std::vector<uint8_t>* planes, int ci, size_t r) const {
    const size_t slot = (r / band_rows[ci]) % kBands;
    return planes[ci].data() + (slot * band_rows[ci] + r % band_rows[ci]) * stride[ci];
  }
};

// Grid rows sampling luma rows below `limit`, from the ring.
void emit_raw_grid_rows(DecodeJob& j, const PlaneRing& ring, uint32_t limit) {
  static const YccToRgb kConvert;
  const jpeg_decompress_struct& c = j.cinfo;
  const uint32_t cw = c.comp_info[1].downsampled_width, ch = c.comp_info[1].downsampled_height;
  for (; j.next_grid_row < j.geo.height && j.geo.src_y[j.next_grid_row] < limit; ++j.next_grid_row) {
    const uint32_t y = j.geo.src_y[j.next_grid_row], cy = y / 2;
    const uint32_t far = (y & 1) ? std::min(cy + 1, ch - 1) : (cy == 0 ? 0 : cy - 1);
    const uint8_t* luma = ring.row(j.planes, 0, y);
    const uint8_t* cb_near = ring.row(j.planes, 1, cy);
    const uint8_t* cb_far = ring.row(j.planes, 1, far);
    const uint8_t* cr_near = ring.row(j.planes, 2, cy);
    const uint8_t* cr_far = ring.row(j.planes, 2, far);
    uint8_t* dst = j.grid->pixels.data() + size_t(j.next_grid_row) * j.geo.width;
    for (uint32_t k = 0; k < j.geo.width; ++k) {
      const uint32_t x = j.geo.src_x[k], cx = x / 2;
      const auto up = [&](const uint8_t* n, const uint8_t* f) {
        const int here = 3 * n[cx] + f[cx];
        if ((x & 1) == 0) return cx == 0 ? (here * 4 + 8) >> 4 : (here * 3 + 3 * n[cx - 1] + f[cx - 1] + 8) >> 4;
        return cx + 1 >= cw ? (here * 4 + 7) >> 4 : (here * 3 + 3 * n[cx + 1] + f[cx + 1] + 7) >> 4;
      };
      dst[k] = kConvert.grey(luma[x], up(cb_near, cb_far), up(cr_near, cr_far));
    }
  }
}

// Decodes the rows as raw planes and fills the grid (the decoder is started with raw_data_out).
// Returns false when the library delivers no rows. Everything that owns memory lives in the job:
// a library error jumps over this frame.
bool read_raw_grid(DecodeJob& j) {
  jpeg_decompress_struct& c = j.cinfo;
  PlaneRing ring;
  for (int ci = 0; ci < 3; ++ci) {
    const jpeg_component_info& comp = c.comp_info[ci];
    ring.stride[ci] = size_t(c.MCUs_per_row) * comp.h_samp_factor * DCTSIZE;
    ring.band_rows[ci] = size_t(comp.v_samp_factor) * DCTSIZE;
    j.planes[ci].resize(ring.stride[ci] * ring.band_rows[ci] * PlaneRing::kBands);
    j.plane_rows[ci].resize(ring.band_rows[ci]);
  }
  const JDIMENSION band = JDIMENSION(c.max_v_samp_factor) * DCTSIZE;
  for (JDIMENSION m = 0; m < c.total_iMCU_rows; ++m) {
    JSAMPARRAY at[3];
    for (int ci = 0; ci < 3; ++ci) {
      uint8_t* first = j.planes[ci].data() + (m % PlaneRing::kBands) * ring.band_rows[ci] * ring.stride[ci];
      for (size_t r = 0; r < ring.band_rows[ci]; ++r) j.plane_rows[ci][r] = first + r * ring.stride[ci];
      at[ci] = j.plane_rows[ci].data();
    }
    if (jpeg_read_raw_data(&c, at, band) == 0) {
      std::snprintf(j.err.text, sizeof j.err.text, "o decodificador não entregou linhas");
      return false;
    }
    if (m > 0) emit_raw_grid_rows(j, ring, m * band);  // the band before this one
  }
  emit_raw_grid_rows(j, ring, j.height);
  return true;
}

// Runs the library. Returns false after a fatal library error (text in j.err.text).
bool run_decoder(DecodeJob& j, Bytes bytes) {
  if (setjmp(j.err.jump)) return false;
  jpeg_create_decompress(&j.cinfo);
  j.created = true;
  j.cinfo.client_data = &j;
  j.progress.progress_monitor = limit_scans;
  j.cinfo.progress = &j.progress;
  j.cinfo.mem->max_memory_to_use = static_cast<long>(j.limits.max_library_memory);
  if (j.source) {
    j.source->pub.init_source = stream_init;
    j.source->pub.fill_input_buffer = stream_fill;
    j.source->pub.skip_input_data = stream_skip;
    j.source->pub.resync_to_restart = jpeg_resync_to_restart;
    j.source->pub.term_source = stream_term;
    j.source->pub.bytes_in_buffer = 0;
    j.source->pub.next_input_byte = nullptr;
    j.cinfo.src = &j.source->pub;
  } else {
    jpeg_mem_src(&j.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  }
  jpeg_read_header(&j.cinfo, TRUE);

  switch (j.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      j.cinfo.out_color_space = JCS_GRAYSCALE;
      j.components = 1;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      j.cinfo.out_color_space = JCS_CMYK;
      j.components = 4;
      j.adobe_inverted = j.cinfo.saw_Adobe_marker;
      break;
    default:
      j.cinfo.out_color_space = JCS_RGB;
      j.components = 3;
      break;
  }
  // A candidate's grid is read from the planes (its headers are the quantiser's own).
  const bool raw = j.feed && j.grid && raw_grid_fits(j.cinfo);
  if (raw) j.cinfo.raw_data_out = TRUE;
  j.in_pixels = true;
  j.err.data_end_is_fatal = true;
  prepare_output(j);  // may throw CommandError / bad_alloc: the caller's frame cleans up

  // A file with several scans is read whole before the first row comes out: an end of input
  // there means scans are missing. A single scan missing only its end marker decodes fine.
  j.err.eof_is_fatal = jpeg_has_multiple_scans(&j.cinfo);
  jpeg_start_decompress(&j.cinfo);
  j.err.eof_is_fatal = false;
  if (j.feed) {
    // The headers are the quantiser's own: one interleaved baseline scan.
    if (j.cinfo.progressive_mode || j.cinfo.arith_code || j.cinfo.comps_in_scan != j.cinfo.num_components)
      ERREXIT(&j.cinfo, JERR_NOT_COMPILED);
    j.cinfo.entropy->decode_mcu = feed_mcu;
  }
  if (raw) {
    if (!read_raw_grid(j)) return false;
    jpeg_abort_decompress(&j.cinfo);
    return true;
  }
  const bool direct = j.picture && j.components == 3;
  while (j.cinfo.output_scanline < j.cinfo.output_height) {
    const uint32_t y0 = j.cinfo.output_scanline;
    const uint32_t want = std::min<uint32_t>(16, j.height - y0);
    for (uint32_t i = 0; i < want; ++i) {
      j.rows[i] = direct ? j.picture->rgb.data() + size_t(y0 + i) * j.width * 3
                         : j.strip.data() + size_t(i) * j.width * j.components;
    }
    const JDIMENSION got = jpeg_read_scanlines(&j.cinfo, j.rows.data(), want);
    if (got == 0) {
      std::snprintf(j.err.text, sizeof j.err.text, "o decodificador não entregou linhas");
      return false;
    }
    if (!direct) take_strip_rows(j, y0, got);
  }
  // The rows are complete; whatever follows the last scan is not examined.
  jpeg_abort_decompress(&j.cinfo);
  return true;
}

void decode(Bytes bytes, const DecodeLimits& limits, Picture* picture, LumaGrid* grid, StreamSource* source = nullptr,
            BlockFeed* feed = nullptr) {
  DecodeJob j;
  j.source = source;
  j.feed = feed;
  arm(j.err);
  j.cinfo.err = &j.err.pub;
  j.limits = limits;
  j.picture = picture;
  j.grid = grid;
  if (!run_decoder(j, bytes)) {
    throw CommandError(std::string(j.in_pixels ? "Falha ao decodificar JPEG: " : "JPEG inválido: ") + j.err.text);
  }
}

// ---------------------------------------------------------------------------------------
// Encoding

struct EncodeJob {
  jpeg_compress_struct cinfo;
  JumpingErrors err;
  jpeg_destination_mgr dest;
  bool created = false;
  std::vector<uint8_t> buffer;  // handed to the library
  std::vector<uint8_t> out;     // the growing result
  bool out_of_memory = false;
  bool rows_refused = false;
  ByteStream* stream = nullptr;  // when set, the bytes go there instead of `out`
  BlockFeed* feed = nullptr;     // when set, the quantised blocks go there and are not coded
  size_t emitted = 0;            // blocks handed to the feed
  JDIMENSION mcu_in_row = 0;
  SamplePlanes* capture = nullptr;  // when set, the samples the DCT reads are copied there
  void (*library_fdct)(j_compress_ptr, jpeg_component_info*, JSAMPARRAY, JBLOCKROW, JDIMENSION, JDIMENSION,
                       JDIMENSION) = nullptr;
  JDIMENSION captured_bands = 0;      // iMCU rows begun
  std::vector<JSAMPROW> raw_rows[3];  // one iMCU row of SamplePlanes, handed over as raw data

  ~EncodeJob() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

EncodeJob* job_of(j_compress_ptr cinfo) {
  return static_cast<EncodeJob*>(cinfo->client_data);
}

void dest_init(j_compress_ptr cinfo) {
  EncodeJob* j = job_of(cinfo);
  j->dest.next_output_byte = j->buffer.data();
  j->dest.free_in_buffer = j->buffer.size();
}

bool append(EncodeJob* j, size_t n) {
  try {
    if (j->stream)
      j->stream->append(j->buffer.data(), n);
    else
      j->out.insert(j->out.end(), j->buffer.data(), j->buffer.data() + n);
    return true;
  } catch (...) {
    j->out_of_memory = true;
    return false;
  }
}

boolean dest_empty(j_compress_ptr cinfo) {
  EncodeJob* j = job_of(cinfo);
  if (!append(j, j->buffer.size())) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  j->dest.next_output_byte = j->buffer.data();
  j->dest.free_in_buffer = j->buffer.size();
  return TRUE;
}

void dest_term(j_compress_ptr cinfo) {
  EncodeJob* j = job_of(cinfo);
  if (!append(j, j->buffer.size() - j->dest.free_in_buffer)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
}

void init_destination(EncodeJob& j) {
  j.cinfo.client_data = &j;
  j.dest.init_destination = dest_init;
  j.dest.empty_output_buffer = dest_empty;
  j.dest.term_destination = dest_term;
  j.cinfo.dest = &j.dest;
}

// Parameters of an encoding at quality q: the library's defaults otherwise.
void set_parameters(EncodeJob& j, const Picture& p, int q, const std::optional<JpegDensity>& density,
                    EntropyCoding coding) {
  j.cinfo.image_width = p.width;
  j.cinfo.image_height = p.height;
  j.cinfo.input_components = 3;
  j.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&j.cinfo);
  jpeg_set_quality(&j.cinfo, q, FALSE);
  if (coding != EntropyCoding::fast) j.cinfo.optimize_coding = TRUE;
  if (coding == EntropyCoding::progressive) jpeg_simple_progression(&j.cinfo);
  if (density) {
    j.cinfo.density_unit = density->units == 1 ? 1 : density->units == 2 ? 2 : 0;
    j.cinfo.X_density = density->x;
    j.cinfo.Y_density = density->y;
  }
}

// Hands over all rows, top to bottom; false when the library takes none of a batch.
bool write_rows(EncodeJob& j, const Picture& p) {
  JSAMPROW rows[16];
  while (j.cinfo.next_scanline < j.cinfo.image_height) {
    const uint32_t y0 = j.cinfo.next_scanline;
    const uint32_t n = std::min<uint32_t>(16, p.height - y0);
    for (uint32_t i = 0; i < n; ++i) rows[i] = const_cast<JSAMPROW>(p.rgb.data() + size_t(y0 + i) * p.width * 3);
    if (jpeg_write_scanlines(&j.cinfo, rows, n) == 0) {
      j.rows_refused = true;
      return false;
    }
  }
  return true;
}

bool run_encoder(EncodeJob& j, const Picture& p, int q, const std::vector<KeptSegment>& segments,
                 const std::optional<JpegDensity>& density, EntropyCoding coding) {
  if (setjmp(j.err.jump)) return false;
  jpeg_create_compress(&j.cinfo);
  j.created = true;
  init_destination(j);
  set_parameters(j, p, q, density, coding);
  jpeg_start_compress(&j.cinfo, TRUE);
  for (const KeptSegment& s : segments) {
    jpeg_write_marker(&j.cinfo, JPEG_APP0 + s.kind, s.payload.data(), static_cast<unsigned>(s.payload.size()));
  }
  if (!write_rows(j, p)) return false;
  jpeg_finish_compress(&j.cinfo);
  return true;
}

// The entropy coder's slot while the blocks go to a BlockFeed. The headers the library has
// written so far (SOI … SOS, still in the destination buffer) are published with the first MCU.
boolean keep_mcu(j_compress_ptr cinfo, JBLOCKROW* MCU_data) {
  EncodeJob* j = job_of(cinfo);
  BlockFeed* f = j->feed;
  if (!f->headers_ready) {
    const size_t used = j->buffer.size() - j->dest.free_in_buffer;
    // The room was reserved beforehand: nothing is allocated under the library.
    if (!j->out.empty() || used + 2 > f->headers.capacity()) ERREXIT(cinfo, JERR_BUFFER_SIZE);
    f->headers.assign(j->buffer.data(), j->buffer.data() + used);
    f->headers.push_back(0xFF);
    f->headers.push_back(JPEG_EOI);
    {
      std::lock_guard lock(f->mu);
      f->headers_ready = true;
    }
    f->cv.notify_all();
  }
  const size_t n = size_t(cinfo->blocks_in_MCU);
  if (j->emitted + n > f->capacity) ERREXIT(cinfo, JERR_BUFFER_SIZE);
  for (size_t b = 0; b < n; ++b) std::memcpy(f->blocks + (j->emitted + b) * DCTSIZE2, MCU_data[b][0], sizeof(JBLOCK));
  j->emitted += n;
  if (++j->mcu_in_row == cinfo->MCUs_per_row) {
    j->mcu_in_row = 0;
    f->publish(j->emitted);
  }
  return TRUE;
}

// Room for `blocks` blocks: the storage of `reuse` when it is large enough, otherwise new.
void take_block_storage(QuantisedPicture& out, QuantisedPicture& reuse, size_t blocks) {
  const size_t bytes = blocks * DCTSIZE2 * sizeof(int16_t);
  if (reuse.blocks && reuse.blocks.get_deleter().bytes >= bytes) {
    out.blocks = std::move(reuse.blocks);
  } else {
    reuse.blocks.reset();  // given back before the new one is mapped
    out.blocks = decltype(out.blocks)(static_cast<int16_t*>(pool_take(bytes)), MappedBlocks{bytes});
  }
  out.block_count = blocks;
}

// The DCT's slot while its samples are captured: each block row it transforms is copied into the
// planes first (the first call of an iMCU row is its first component's top-left block).
void capture_fdct(j_compress_ptr cinfo, jpeg_component_info* comp, JSAMPARRAY sample_data, JBLOCKROW coef_blocks,
                  JDIMENSION start_row, JDIMENSION start_col, JDIMENSION num_blocks) {
  EncodeJob* j = job_of(cinfo);
  SamplePlanes* s = j->capture;
  const int ci = comp->component_index;
  if (ci == 0 && start_row == 0 && start_col == 0) ++j->captured_bands;
  const size_t y0 = size_t(j->captured_bands - 1) * comp->v_samp_factor * DCTSIZE + start_row;
  const size_t n = size_t(num_blocks) * DCTSIZE;
  if (j->captured_bands == 0 || ci < 0 || ci >= 3 || start_col + n > s->stride[ci] || y0 + DCTSIZE > s->rows[ci])
    ERREXIT(cinfo, JERR_BAD_BUFFER_MODE);
  for (size_t r = 0; r < DCTSIZE; ++r)
    std::memcpy(s->data[ci].data() + (y0 + r) * s->stride[ci] + start_col, sample_data[start_row + r] + start_col, n);
  j->library_fdct(cinfo, comp, sample_data, coef_blocks, start_row, start_col, num_blocks);
}

// Sizes the planes for the started compressor (throws std::bad_alloc) and captures into them.
void start_capture(EncodeJob& j, SamplePlanes& planes) {
  for (int ci = 0; ci < 3; ++ci) {
    const jpeg_component_info& comp = j.cinfo.comp_info[ci];
    planes.stride[ci] = size_t(j.cinfo.MCUs_per_row) * comp.h_samp_factor * DCTSIZE;
    planes.rows[ci] = size_t(j.cinfo.total_iMCU_rows) * comp.v_samp_factor * DCTSIZE;
    planes.data[ci].resize(planes.stride[ci] * planes.rows[ci]);
  }
  j.capture = &planes;
  j.library_fdct = j.cinfo.fdct->forward_DCT;
  j.cinfo.fdct->forward_DCT = capture_fdct;
}

// Hands the planes over as raw data, one iMCU row at a time; false when the library takes none.
bool write_raw_rows(EncodeJob& j, const SamplePlanes& planes) {
  for (JDIMENSION m = 0; m < j.cinfo.total_iMCU_rows; ++m) {
    JSAMPARRAY at[3];
    for (int ci = 0; ci < 3; ++ci) {
      const size_t band = size_t(j.cinfo.comp_info[ci].v_samp_factor) * DCTSIZE;
      uint8_t* first = const_cast<uint8_t*>(planes.data[ci].data()) + size_t(m) * band * planes.stride[ci];
      for (size_t r = 0; r < band; ++r) j.raw_rows[ci][r] = first + r * planes.stride[ci];
      at[ci] = j.raw_rows[ci].data();
    }
    if (jpeg_write_raw_data(&j.cinfo, at, JDIMENSION(j.cinfo.max_v_samp_factor) * DCTSIZE) == 0) {
      j.rows_refused = true;
      return false;
    }
  }
  return true;
}

// The encoder up to its quantiser: from the picture's rows, capturing the planes its DCT reads when
// `planes` is given but still empty, otherwise from those planes (no colour conversion or
// downsampling). Returns false after a library failure; throws std::bad_alloc.
bool run_quantiser(EncodeJob& j, const Picture& p, int q, const std::optional<JpegDensity>& density,
                   SamplePlanes* planes, QuantisedPicture& out, QuantisedPicture& reuse) {
  if (setjmp(j.err.jump)) return false;
  jpeg_create_compress(&j.cinfo);
  j.created = true;
  init_destination(j);
  set_parameters(j, p, q, density, EntropyCoding::fast);
  const bool raw = planes && planes->ready && planes->width == p.width && planes->height == p.height;
  j.cinfo.raw_data_in = raw ? TRUE : FALSE;
  jpeg_start_compress(&j.cinfo, TRUE);
  // One interleaved sequential scan of 3 components: the blocks come MCU by MCU, the order the
  // decoder asks for them.
  if (j.cinfo.progressive_mode || j.cinfo.optimize_coding || j.cinfo.num_components != 3 ||
      j.cinfo.comps_in_scan != j.cinfo.num_components)
    ERREXIT(&j.cinfo, JERR_NOT_COMPILED);
  take_block_storage(out, reuse,
                     size_t(j.cinfo.MCUs_per_row) * j.cinfo.MCU_rows_in_scan * size_t(j.cinfo.blocks_in_MCU));
  j.feed->blocks = out.blocks.get();
  j.feed->capacity = out.block_count;
  j.feed->headers.reserve(j.buffer.size() + 2);
  j.cinfo.entropy->encode_mcu = keep_mcu;
  if (raw) {
    for (int ci = 0; ci < 3; ++ci) j.raw_rows[ci].resize(size_t(j.cinfo.comp_info[ci].v_samp_factor) * DCTSIZE);
    if (!write_raw_rows(j, *planes)) return false;
  } else {
    if (planes) {
      planes->ready = false;
      start_capture(j, *planes);
    }
    if (!write_rows(j, p)) return false;
  }
  jpeg_finish_compress(&j.cinfo);
  if (j.emitted != out.block_count) ERREXIT(&j.cinfo, JERR_BUFFER_SIZE);
  if (planes && !raw) {
    planes->width = p.width;
    planes->height = p.height;
    planes->ready = true;
  }
  j.feed->publish(j.emitted);
  return true;
}

// The library takes the whole-image coefficient arrays of a rewrite (tens of megabytes for a
// photo) from the heap in blocks the system hands over one 4 KiB page at a time; faulting them in
// cost more than the rewrite itself. Here they are mapped whole, populated in one call, and
// released when the rewrite ends.
class MappedArrays {
 public:
  MappedArrays() = default;
  MappedArrays(const MappedArrays&) = delete;
  MappedArrays& operator=(const MappedArrays&) = delete;
  ~MappedArrays() {
    for (const auto& a : arrays_) pool_give(a->mapping, a->bytes);
  }
  // Throws std::bad_alloc. The blocks are zeroed when `zero` is set, otherwise left as they were.
  jvirt_barray_control* add(JDIMENSION blocks_per_row, JDIMENSION rows, bool zero) {
    auto a = std::make_unique<jvirt_barray_control>();
    const size_t row_bytes = size_t(blocks_per_row) * sizeof(JBLOCK);
    const size_t pointers = (size_t(rows) * sizeof(JBLOCKROW) + 63) / 64 * 64;
    a->bytes = pointers + row_bytes * rows;
    a->numrows = rows;
    arrays_.reserve(arrays_.size() + 1);
    a->mapping = pool_take(a->bytes);
    a->rows = static_cast<JBLOCKARRAY>(a->mapping);
    auto* blocks = static_cast<char*>(a->mapping) + pointers;
    if (zero) std::memset(blocks, 0, row_bytes * rows);
    for (JDIMENSION r = 0; r < rows; ++r) a->rows[r] = reinterpret_cast<JBLOCKROW>(blocks + row_bytes * r);
    arrays_.push_back(std::move(a));
    return arrays_.back().get();
  }
  uint64_t total_bytes() const {
    uint64_t n = 0;
    for (const auto& a : arrays_) n += a->bytes;
    return n;
  }

 private:
  std::vector<std::unique_ptr<jvirt_barray_control>> arrays_;
};

// The arrays of the rewrite running on this thread (set around the library calls).
thread_local MappedArrays* t_mapped_arrays = nullptr;

jvirt_barray_ptr request_mapped_array(j_common_ptr cinfo, int pool_id, boolean pre_zero, JDIMENSION blocks_per_row,
                                      JDIMENSION rows, JDIMENSION) {
  if (pool_id != JPOOL_IMAGE) ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool_id);
  if (!t_mapped_arrays) ERREXIT(cinfo, JERR_VIRTUAL_BUG);
  const uint64_t wanted = uint64_t(blocks_per_row) * rows * sizeof(JBLOCK);
  const long limit = cinfo->mem->max_memory_to_use;
  if (limit > 0 && t_mapped_arrays->total_bytes() + wanted > uint64_t(limit)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 4);
  jvirt_barray_control* array = nullptr;
  try {
    array = t_mapped_arrays->add(blocks_per_row, rows, pre_zero);
  } catch (...) {
    array = nullptr;
  }
  if (!array) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 4);  // outside the try: the library jumps from here
  return array;
}

JBLOCKARRAY access_mapped_array(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start_row, JDIMENSION rows,
                                boolean) {
  if (!array->rows || uint64_t(start_row) + rows > array->numrows) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  return array->rows + start_row;
}

// Both objects of a rewrite must use the arrays the same way: the encoder reads the decoder's.
void use_mapped_arrays(j_common_ptr cinfo) {
  cinfo->mem->request_virt_barray = request_mapped_array;
  cinfo->mem->access_virt_barray = access_mapped_array;
}

// A decoder holding a JPEG's quantised coefficients, read once; any number of encoders then
// write them out again (one at a time or side by side: the arrays are only read).
struct CoefficientSource {
  MappedArrays arrays;  // released after the decoder
  JumpingErrors err;
  jpeg_decompress_struct src;
  bool created = false;
  jvirt_barray_ptr* coefficients = nullptr;
  std::vector<jvirt_barray_ptr> loaded;  // the arrays when filled from a QuantisedPicture
  ~CoefficientSource() {
    if (created) jpeg_destroy_decompress(&src);
  }
};

bool run_coefficient_reader(CoefficientSource& c, Bytes bytes) {
  if (setjmp(c.err.jump)) return false;
  jpeg_create_decompress(&c.src);
  c.created = true;
  use_mapped_arrays(reinterpret_cast<j_common_ptr>(&c.src));
  jpeg_mem_src(&c.src, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&c.src, TRUE);
  c.coefficients = jpeg_read_coefficients(&c.src);
  return true;
}

// Reads the coefficients; throws "Erro interno no codificador JPEG." on a library failure.
void read_coefficients(CoefficientSource& c, Bytes bytes) {
  arm(c.err);
  c.src.err = &c.err.pub;
  t_mapped_arrays = &c.arrays;
  const bool ok = run_coefficient_reader(c, bytes);
  t_mapped_arrays = nullptr;
  if (!ok) throw CommandError("Erro interno no codificador JPEG.");
}

// Writes the source's coefficients (or, with `arrays`, those views of them over `height` pixel
// rows) with the given entropy coding and segments.
bool run_rewriter(EncodeJob& j, CoefficientSource& c, jvirt_barray_ptr* arrays, JDIMENSION height,
                  const std::vector<KeptSegment>& segments, EntropyCoding coding) {
  if (setjmp(j.err.jump)) return false;
  jpeg_create_compress(&j.cinfo);
  j.created = true;
  use_mapped_arrays(reinterpret_cast<j_common_ptr>(&j.cinfo));
  init_destination(j);
  jpeg_copy_critical_parameters(&c.src, &j.cinfo);
  if (height) j.cinfo.image_height = height;
  if (coding != EntropyCoding::fast) j.cinfo.optimize_coding = TRUE;
  if (coding == EntropyCoding::progressive) jpeg_simple_progression(&j.cinfo);
  jpeg_write_coefficients(&j.cinfo, arrays ? arrays : c.coefficients);
  for (const KeptSegment& s : segments) {
    jpeg_write_marker(&j.cinfo, JPEG_APP0 + s.kind, s.payload.data(), static_cast<unsigned>(s.payload.size()));
  }
  jpeg_finish_compress(&j.cinfo);
  return true;
}

std::vector<uint8_t> rewrite(CoefficientSource& c, const std::vector<KeptSegment>& segments, EntropyCoding coding,
                             size_t size_hint, jvirt_barray_ptr* arrays = nullptr, JDIMENSION height = 0) {
  EncodeJob j;
  arm(j.err);
  j.cinfo.err = &j.err.pub;
  j.buffer.resize(65536);
  j.out.reserve(size_hint);
  if (!run_rewriter(j, c, arrays, height, segments, coding)) throw CommandError("Erro interno no codificador JPEG.");
  return std::move(j.out);
}

// Both rewrites, side by side on two threads.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> rewrite_both(CoefficientSource& c,
                                                                   const std::vector<KeptSegment>& segments,
                                                                   size_t size_hint) {
  std::vector<uint8_t> progressive;
  std::exception_ptr progressive_failure;
  std::thread worker([&] {
    try {
      progressive = rewrite(c, segments, EntropyCoding::progressive, size_hint);
    } catch (...) {
      progressive_failure = std::current_exception();
    }
  });
  std::vector<uint8_t> optimised;
  std::exception_ptr optimised_failure;
  try {
    optimised = rewrite(c, segments, EntropyCoding::optimised, size_hint);
  } catch (...) {
    optimised_failure = std::current_exception();
  }
  worker.join();
  if (progressive_failure) std::rethrow_exception(progressive_failure);
  if (optimised_failure) std::rethrow_exception(optimised_failure);
  return {std::move(progressive), std::move(optimised)};
}

// Views of every `stride`-th row of MCUs of the source's coefficient arrays (the last, possibly
// partial, row left out): a strip of the picture spread over its whole height.
struct SampleRows {
  std::vector<jvirt_barray_control> views;
  std::vector<jvirt_barray_ptr> pointers;
  std::vector<std::vector<JBLOCKROW>> rows;
  JDIMENSION height = 0;  // in pixels
};

SampleRows sample_rows(const CoefficientSource& c, JDIMENSION stride) {
  const jpeg_decompress_struct& src = c.src;
  const JDIMENSION mcu_rows =
      (src.image_height + src.max_v_samp_factor * DCTSIZE - 1) / (src.max_v_samp_factor * DCTSIZE);
  SampleRows s;
  s.views.resize(size_t(src.num_components));
  s.rows.resize(size_t(src.num_components));
  JDIMENSION taken = 0;
  for (JDIMENSION m = stride / 2; m + 1 < mcu_rows; m += stride) ++taken;
  for (int ci = 0; ci < src.num_components; ++ci) {
    const int v = src.comp_info[ci].v_samp_factor;
    const jvirt_barray_control* full = c.coefficients[ci];
    for (JDIMENSION m = stride / 2; m + 1 < mcu_rows; m += stride)
      for (int r = 0; r < v; ++r) s.rows[ci].push_back(full->rows[size_t(m) * v + r]);
    s.views[ci].rows = s.rows[ci].data();
    s.views[ci].numrows = static_cast<JDIMENSION>(s.rows[ci].size());
  }
  for (auto& view : s.views) s.pointers.push_back(&view);
  s.height = taken * JDIMENSION(src.max_v_samp_factor) * DCTSIZE;
  return s;
}

// Pictures smaller than this many MCU rows are rewritten both ways: a sample would be too small
// to tell, and both rewrites cost little.
constexpr JDIMENSION kSampledFrom = 96;
constexpr JDIMENSION kSampleStride = 8;
// How much smaller the progressive sample must be for progressive to be written.
constexpr double kSampleMargin = 0.01;

}  // namespace

std::vector<uint8_t> transcode_jpeg(Bytes jpeg, const std::vector<KeptSegment>& segments, EntropyCoding coding) {
  CoefficientSource c;
  read_coefficients(c, jpeg);
  return rewrite(c, segments, coding, jpeg.size());
}

namespace {

// The rewrite of compact_jpeg over coefficients already read. With `with_standard`, a small
// picture is also written with the standard tables, which a picture of a few blocks can favour.
std::vector<uint8_t> compact_from(CoefficientSource& c, const std::vector<KeptSegment>& segments, size_t size_hint,
                                  CompactChoice* choice, bool with_standard) {
  CompactChoice made;
  std::vector<uint8_t> out;
  const JDIMENSION mcu_rows =
      (c.src.image_height + c.src.max_v_samp_factor * DCTSIZE - 1) / (c.src.max_v_samp_factor * DCTSIZE);
  if (mcu_rows >= kSampledFrom) {
    SampleRows s = sample_rows(c, kSampleStride);
    const size_t p = rewrite(c, {}, EntropyCoding::progressive, 0, s.pointers.data(), s.height).size();
    const size_t b = rewrite(c, {}, EntropyCoding::optimised, 0, s.pointers.data(), s.height).size();
    made.sampled = true;
    // Progressive scans carry more tables, so a sample leans towards baseline: progressive is
    // written only when its sample is clearly smaller; otherwise the optimised baseline, which
    // never holds more than what a plain optimising re-encoder makes of the same coefficients.
    if (double(p) <= double(b) * (1.0 - kSampleMargin)) {
      made.progressive = true;
      out = rewrite(c, segments, EntropyCoding::progressive, size_hint);
    } else {
      made.optimised = true;
      out = rewrite(c, segments, EntropyCoding::optimised, size_hint);
    }
  }
  if (!made.progressive && !made.optimised) {
    made.progressive = made.optimised = true;
    auto [progressive, optimised] = rewrite_both(c, segments, size_hint);
    out = progressive.size() < optimised.size() ? std::move(progressive) : std::move(optimised);
    if (with_standard) {
      std::vector<uint8_t> standard = rewrite(c, segments, EntropyCoding::fast, size_hint);
      if (standard.size() <= out.size()) out = std::move(standard);
    }
  }
  if (choice) *choice = made;
  return out;
}

bool run_header_reader(CoefficientSource& c, Bytes headers) {
  if (setjmp(c.err.jump)) return false;
  jpeg_create_decompress(&c.src);
  c.created = true;
  jpeg_mem_src(&c.src, headers.data(), static_cast<unsigned long>(headers.size()));
  jpeg_read_header(&c.src, TRUE);
  return true;
}

// Fills the source's coefficient arrays from a quantised picture's blocks (MCU by MCU, as one
// interleaved scan orders them). Throws "Erro interno no codificador JPEG." or std::bad_alloc.
void load_quantised(CoefficientSource& c, const QuantisedPicture& q) {
  const CommandError internal("Erro interno no codificador JPEG.");
  arm(c.err);
  c.src.err = &c.err.pub;
  if (!run_header_reader(c, q.headers)) throw internal;
  const jpeg_decompress_struct& s = c.src;
  if (s.comps_in_scan != s.num_components || s.num_components < 2 || s.num_components > MAX_COMPONENTS) throw internal;
  const JDIMENSION mcu_cols = (s.image_width + s.max_h_samp_factor * DCTSIZE - 1) / (s.max_h_samp_factor * DCTSIZE);
  const JDIMENSION mcu_rows = (s.image_height + s.max_v_samp_factor * DCTSIZE - 1) / (s.max_v_samp_factor * DCTSIZE);
  size_t per_mcu = 0;
  for (int ci = 0; ci < s.num_components; ++ci)
    per_mcu += size_t(s.comp_info[ci].h_samp_factor) * s.comp_info[ci].v_samp_factor;
  if (size_t(mcu_cols) * mcu_rows * per_mcu != q.block_count || !q.blocks) throw internal;
  for (int ci = 0; ci < s.num_components; ++ci) {
    const jpeg_component_info& comp = s.comp_info[ci];
    c.loaded.push_back(c.arrays.add(mcu_cols * comp.h_samp_factor, mcu_rows * comp.v_samp_factor, false));
  }
  c.coefficients = c.loaded.data();
  const int16_t* from = q.blocks.get();
  for (JDIMENSION my = 0; my < mcu_rows; ++my) {
    for (JDIMENSION mx = 0; mx < mcu_cols; ++mx) {
      for (int ci = 0; ci < s.num_components; ++ci) {
        const int h = s.comp_info[ci].h_samp_factor, v = s.comp_info[ci].v_samp_factor;
        for (int y = 0; y < v; ++y) {
          JBLOCKROW row = c.loaded[size_t(ci)]->rows[size_t(my) * v + y] + size_t(mx) * h;
          std::memcpy(row, from, sizeof(JBLOCK) * size_t(h));
          from += DCTSIZE2 * h;
        }
      }
    }
  }
}

}  // namespace

std::vector<uint8_t> compact_jpeg(Bytes jpeg, const std::vector<KeptSegment>& segments, CompactChoice* choice) {
  CoefficientSource c;
  read_coefficients(c, jpeg);
  return compact_from(c, segments, jpeg.size(), choice, false);
}

std::vector<uint8_t> write_compact(const QuantisedPicture& picture, const std::vector<KeptSegment>& segments,
                                   CompactChoice* choice, size_t size_hint) {
  CoefficientSource c;
  load_quantised(c, picture);
  return compact_from(c, segments, size_hint, choice, true);
}

size_t encoder_buffer_size(uint32_t w, uint32_t h) {
  const uint64_t raw = (uint64_t(w) * h / 8 + 4095) / 4096 * 4096;
  return static_cast<size_t>(std::clamp<uint64_t>(raw, 4096, 65536));
}

bool encoder_is_mozjpeg() {
#ifdef KESTRO_JPEG_MOZJPEG
  return true;
#else
  return false;
#endif
}

Picture decode_jpeg_rgb(Bytes bytes, const DecodeLimits& limits) {
  Picture p;
  decode(bytes, limits, &p, nullptr);
  return p;
}

LumaGrid decode_luma_grid(Bytes bytes, const DecodeLimits& limits) {
  LumaGrid g;
  decode(bytes, limits, nullptr, &g);
  return g;
}

namespace {

void check_picture(const Picture& p) {
  if (p.width == 0 || p.height == 0 || p.rgb.size() != size_t(p.width) * p.height * 3)
    throw CommandError("Falha ao iniciar a compressão: imagem sem dimensões válidas");
}

[[noreturn]] void throw_encoder_failure(const EncodeJob& j) {
  if (j.rows_refused) throw CommandError("Falha ao escrever a imagem: o codificador não aceitou as linhas");
  throw CommandError("Erro interno no codificador JPEG.");
}

void encode_into(EncodeJob& j, const Picture& p, int q, const std::vector<KeptSegment>& segments,
                 const std::optional<JpegDensity>& density, EntropyCoding coding = EntropyCoding::fast) {
  check_picture(p);
  arm(j.err);
  j.cinfo.err = &j.err.pub;
  j.buffer.resize(encoder_buffer_size(p.width, p.height));
  if (!run_encoder(j, p, q, segments, density, coding)) throw_encoder_failure(j);
}

}  // namespace

std::vector<uint8_t> encode_jpeg(const Picture& p, int q, const std::vector<KeptSegment>& segments,
                                 const std::optional<JpegDensity>& density, EntropyCoding coding) {
  EncodeJob j;
  encode_into(j, p, q, segments, density, coding);
  return std::move(j.out);
}

namespace {

// Runs `encode` on this thread and `decode` on a second one beside it, reading what the encoder
// hands over; `close` then ends a decoder still waiting for more of a failed encoding. The
// encoder's failure is thrown once both have ended; the decoder's message goes to `error`.
// Answers whether the decoder finished.
template <class Encode, class Decode, class Close>
bool encode_beside_decoder(const Encode& encode, const Decode& decode, const Close& close, std::string& error) {
  bool decoded = false;
  std::thread decoder([&] {
    try {
      decoded = decode();
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  std::exception_ptr failure;
  try {
    encode();
  } catch (...) {
    failure = std::current_exception();
  }
  close();
  decoder.join();
  if (failure) std::rethrow_exception(failure);
  return decoded;
}

}  // namespace

MeasuredEncoding encode_and_decode_grid(const Picture& p, int q, const std::vector<KeptSegment>& segments,
                                        const std::optional<JpegDensity>& density, size_t size_hint) {
  ByteStream stream;
  stream.data.reserve(size_hint);
  MeasuredEncoding out;
  LumaGrid grid;
  const bool decoded = encode_beside_decoder(
      [&] {
        EncodeJob j;
        j.stream = &stream;
        encode_into(j, p, q, segments, density);
      },
      [&] {
        auto source = std::make_unique<StreamSource>();
        source->stream = &stream;
        decode(Bytes(), DecodeLimits{}, nullptr, &grid, source.get());
        return true;
      },
      [&] { stream.close(); }, out.grid_error);
  out.bytes = std::move(stream.data);
  if (decoded) out.grid = std::move(grid);
  return out;
}

MeasuredQuantisation quantise_and_decode_grid(const Picture& p, int q, const std::optional<JpegDensity>& density,
                                              QuantisedPicture reuse, SamplePlanes* planes) {
  check_picture(p);
  BlockFeed feed;
  MeasuredQuantisation out;
  LumaGrid grid;
  const bool decoded = encode_beside_decoder(
      [&] {
        EncodeJob j;
        j.feed = &feed;
        arm(j.err);
        j.cinfo.err = &j.err.pub;
        j.buffer.resize(encoder_buffer_size(p.width, p.height));
        if (!run_quantiser(j, p, q, density, planes, out.coefficients, reuse)) throw_encoder_failure(j);
      },
      [&] {
        if (!feed.wait_headers()) return false;  // the encoder failed: its error is the one answered
        decode(feed.headers, DecodeLimits{}, nullptr, &grid, nullptr, &feed);
        return true;
      },
      [&] { feed.close(); }, out.grid_error);
  out.coefficients.quality = q;
  out.coefficients.headers = std::move(feed.headers);
  if (decoded) out.grid = std::move(grid);
  return out;
}

}  // namespace kestro::optimize
