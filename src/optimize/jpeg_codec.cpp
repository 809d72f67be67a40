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
// clang-format on

#include "base/big_buffer.h"
#include "base/error.h"
#include "base/jpeg_errors.h"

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

// Runs the library. Returns false after a fatal library error (text in j.err.text).
bool run_decoder(DecodeJob& j, Bytes bytes) {
  if (setjmp(j.err.jump)) return false;
  jpeg_create_decompress(&j.cinfo);
  j.created = true;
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
  j.in_pixels = true;
  j.err.data_end_is_fatal = true;
  prepare_output(j);  // may throw CommandError / bad_alloc: the caller's frame cleans up

  // A file with several scans is read whole before the first row comes out: an end of input
  // there means scans are missing. A single scan missing only its end marker decodes fine.
  j.err.eof_is_fatal = jpeg_has_multiple_scans(&j.cinfo);
  jpeg_start_decompress(&j.cinfo);
  j.err.eof_is_fatal = false;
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

void decode(Bytes bytes, const DecodeLimits& limits, Picture* picture, LumaGrid* grid, StreamSource* source = nullptr) {
  DecodeJob j;
  j.source = source;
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

bool run_encoder(EncodeJob& j, const Picture& p, int q, const std::vector<KeptSegment>& segments,
                 const std::optional<JpegDensity>& density, EntropyCoding coding) {
  if (setjmp(j.err.jump)) return false;
  jpeg_create_compress(&j.cinfo);
  j.created = true;
  init_destination(j);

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
  jpeg_start_compress(&j.cinfo, TRUE);
  for (const KeptSegment& s : segments) {
    jpeg_write_marker(&j.cinfo, JPEG_APP0 + s.kind, s.payload.data(), static_cast<unsigned>(s.payload.size()));
  }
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
  jpeg_finish_compress(&j.cinfo);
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
    for (const auto& a : arrays_) unmap_big(a->mapping, a->bytes);
  }
  // Throws std::bad_alloc.
  jvirt_barray_control* add(JDIMENSION blocks_per_row, JDIMENSION rows) {
    auto a = std::make_unique<jvirt_barray_control>();
    const size_t row_bytes = size_t(blocks_per_row) * sizeof(JBLOCK);
    const size_t pointers = (size_t(rows) * sizeof(JBLOCKROW) + 63) / 64 * 64;
    a->bytes = pointers + row_bytes * rows;
    a->numrows = rows;
    arrays_.reserve(arrays_.size() + 1);
    a->mapping = map_big(a->bytes);  // zeroed, as the library may ask
    a->rows = static_cast<JBLOCKARRAY>(a->mapping);
    auto* blocks = static_cast<char*>(a->mapping) + pointers;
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

jvirt_barray_ptr request_mapped_array(j_common_ptr cinfo, int pool_id, boolean, JDIMENSION blocks_per_row,
                                      JDIMENSION rows, JDIMENSION) {
  if (pool_id != JPOOL_IMAGE) ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool_id);
  if (!t_mapped_arrays) ERREXIT(cinfo, JERR_VIRTUAL_BUG);
  const uint64_t wanted = uint64_t(blocks_per_row) * rows * sizeof(JBLOCK);
  const long limit = cinfo->mem->max_memory_to_use;
  if (limit > 0 && t_mapped_arrays->total_bytes() + wanted > uint64_t(limit)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 4);
  jvirt_barray_control* array = nullptr;
  try {
    array = t_mapped_arrays->add(blocks_per_row, rows);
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

std::vector<uint8_t> compact_jpeg(Bytes jpeg, const std::vector<KeptSegment>& segments, CompactChoice* choice) {
  CoefficientSource c;
  read_coefficients(c, jpeg);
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
      out = rewrite(c, segments, EntropyCoding::progressive, jpeg.size());
    } else {
      made.optimised = true;
      out = rewrite(c, segments, EntropyCoding::optimised, jpeg.size());
    }
  }
  if (!made.progressive && !made.optimised) {
    made.progressive = made.optimised = true;
    auto [progressive, optimised] = rewrite_both(c, segments, jpeg.size());
    out = progressive.size() < optimised.size() ? std::move(progressive) : std::move(optimised);
  }
  if (choice) *choice = made;
  return out;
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

void encode_into(EncodeJob& j, const Picture& p, int q, const std::vector<KeptSegment>& segments,
                 const std::optional<JpegDensity>& density, EntropyCoding coding = EntropyCoding::fast) {
  if (p.width == 0 || p.height == 0 || p.rgb.size() != size_t(p.width) * p.height * 3)
    throw CommandError("Falha ao iniciar a compressão: imagem sem dimensões válidas");
  arm(j.err);
  j.cinfo.err = &j.err.pub;
  j.buffer.resize(encoder_buffer_size(p.width, p.height));
  if (!run_encoder(j, p, q, segments, density, coding)) {
    if (j.rows_refused) throw CommandError("Falha ao escrever a imagem: o codificador não aceitou as linhas");
    throw CommandError("Erro interno no codificador JPEG.");
  }
}

}  // namespace

std::vector<uint8_t> encode_jpeg(const Picture& p, int q, const std::vector<KeptSegment>& segments,
                                 const std::optional<JpegDensity>& density, EntropyCoding coding) {
  EncodeJob j;
  encode_into(j, p, q, segments, density, coding);
  return std::move(j.out);
}

MeasuredEncoding encode_and_decode_grid(const Picture& p, int q, const std::vector<KeptSegment>& segments,
                                        const std::optional<JpegDensity>& density, size_t size_hint) {
  ByteStream stream;
  stream.data.reserve(size_hint);
  MeasuredEncoding out;
  LumaGrid grid;
  bool decoded = false;
  std::thread decoder([&] {
    try {
      auto source = std::make_unique<StreamSource>();
      source->stream = &stream;
      decode(Bytes(), DecodeLimits{}, nullptr, &grid, source.get());
      decoded = true;
    } catch (const std::exception& e) {
      out.grid_error = e.what();
    }
  });
  std::exception_ptr failure;
  try {
    EncodeJob j;
    j.stream = &stream;
    encode_into(j, p, q, segments, density);
  } catch (...) {
    failure = std::current_exception();
  }
  stream.close();  // also ends a decoder still waiting for bytes of a failed encoding
  decoder.join();
  if (failure) std::rethrow_exception(failure);
  out.bytes = std::move(stream.data);
  if (decoded) out.grid = std::move(grid);
  return out;
}

}  // namespace kestro::optimize
