/*
 * Creates picture files in several formats for tests and takes JPEG results apart again. Many
 * writers draw the same scene, a bright top-left quarter on a darker ground, so that quarter_mean
 * can tell from a decoded picture whether it was turned or damaged. Small pictures pass through a
 * packed RgbImage with three bytes per pixel and no row padding, while the large ones are produced
 * from one or two repeated rows. Formats assembled by hand are built in a string and saved by
 * write_bytes; the others go through their codec library. Failures that are detected surface as
 * std::runtime_error.
 */
#include "fixtures.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "base/text_utils.h"

namespace kestro::files::testing {

// Fills everything with 96 and then raises the top-left quarter to 240. Halves round down, so a 5
// x 5 picture gets a 2 x 2 bright corner.
RgbImage pattern_image(uint32_t w, uint32_t h) {
  RgbImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(size_t{w} * h * 3, 96);
  for (uint32_t y = 0; y < h / 2; ++y)
    for (uint32_t x = 0; x < w / 2; ++x)
      for (int c = 0; c < 3; ++c) img.pixels[(size_t{y} * w + x) * 3 + c] = 240;
  return img;
}

// Writes uncompressed 16-bit sensor data, one sample per pixel, with the tags a raw decoder needs
// to turn it into colour. The orientation is only recorded as a tag; the samples are always laid
// out unrotated.
void write_dng(const std::string& path, const DngOptions& o) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) throw std::runtime_error("cannot create " + path);
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, o.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, o.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, o.orientation);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, o.height);
  TIFFSetField(t, TIFFTAG_MAKE, "Kestro");
  TIFFSetField(t, TIFFTAG_MODEL, "Bancada");
  const uint16_t dim[2] = {2, 2};
  TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, dim);
  // Colour codes for the 2 x 2 cell, row by row: red, green, green, blue.
  const uint8_t cfa[4] = {0, 1, 1, 2};
  TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, cfa);
  const uint8_t ver[4] = {1, 4, 0, 0};
  TIFFSetField(t, TIFFTAG_DNGVERSION, ver);
  const uint8_t back[4] = {1, 1, 0, 0};
  TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, back);
  TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Kestro Bancada");
  // XYZ -> camera: the camera sees linear sRGB, so neutral stays neutral.
  const float cm[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
  TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, cm);
  TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  // Equal neutral values mean that white balance leaves the channels as they are. Together with
  // the equal samples written below, this makes the picture grey.
  const float neutral[3] = {1.0f, 1.0f, 1.0f};
  TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  const uint32_t white = 65535;
  TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &white);
  std::vector<uint16_t> row(o.width);
  for (uint32_t y = 0; y < o.height; ++y) {
    for (uint32_t x = 0; x < o.width; ++x) {
      // Sites of all three colours get the same value, so the filter pattern does not show as a
      // tint. With a white level of 65535, 52000 is about 79 percent and 6000 about 9 percent.
      const bool bright = o.bright_top_left && y < o.height / 2 && x < o.width / 2;
      row[x] = bright ? 52000 : 6000;
    }
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) {
      // The handle is closed before throwing, since nothing else owns it.
      TIFFClose(t);
      throw std::runtime_error("cannot write " + path);
    }
  }
  TIFFClose(t);
}

namespace {
// The manager must stay the first member: libjpeg hands back a pointer to it, and jerr_exit casts
// that pointer to the whole struct to reach the jump buffer.
struct JErr {
  jpeg_error_mgr mgr;
  jmp_buf jb;
};
// The library's default handler ends the process. This one jumps back to the setjmp in the calling
// function, which cleans up and returns false.
void jerr_exit(j_common_ptr c) {
  longjmp(reinterpret_cast<JErr*>(c->err)->jb, 1);
}

// Compresses the packed rows to an already open file, which the caller still owns and closes.
// Returns false on a libjpeg error.
bool write_jpeg_c(FILE* f, const RgbImage& img, int quality, const std::vector<uint8_t>& exif, bool progressive) {
  jpeg_compress_struct c;
  JErr e;
  c.err = jpeg_std_error(&e.mgr);
  // Must follow jpeg_std_error, which fills in the default handlers and would overwrite this one.
  e.mgr.error_exit = jerr_exit;
  if (setjmp(e.jb)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = img.width;
  c.image_height = img.height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first. Quality and progressive
  // mode adjust the defaults and therefore come after.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // Markers are accepted only between the start of compression and the first scanline. The Exif
  // block goes out as APP1.
  if (!exif.empty()) jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = const_cast<uint8_t*>(img.pixels.data()) + size_t{c.next_scanline} * img.width * 3;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// Decodes from memory into packed RGB, sizing the picture from the decoder's output dimensions.
// When it returns false, img may already have been resized or partly filled.
bool read_jpeg_c(const std::vector<uint8_t>& data, RgbImage& img) {
  jpeg_decompress_struct d;
  JErr e;
  d.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = jerr_exit;
  if (setjmp(e.jb)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d, TRUE);
  // Chosen after the header is read, because reading it sets a default, and before decompression
  // starts. A greyscale file thus also yields three bytes per pixel, which the row arithmetic
  // relies on.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  img.width = d.output_width;
  img.height = d.output_height;
  img.pixels.resize(size_t{img.width} * img.height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = img.pixels.data() + size_t{d.output_scanline} * img.width * 3;
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The returned pointer closes the file on every way out of the caller, including a throw.
FilePtr open_w(const std::string& path) {
  FilePtr f(std::fopen(path.c_str(), "wb"));
  if (!f) throw std::runtime_error("cannot create " + path);
  return f;
}
}  // namespace

// An orientation of 0 means no Exif block at all; other values are stored as a tag while the
// pixels stay unrotated.
void write_jpeg(const std::string& path, const RgbImage& image, int quality, int exif_orientation, bool progressive) {
  std::vector<uint8_t> exif;
  if (exif_orientation) {
    // "Exif\0\0", little-endian TIFF header, one IFD entry: Orientation (SHORT, 1).
    const uint8_t o = static_cast<uint8_t>(exif_orientation);
    // These 32 bytes are 6 of signature, 8 of TIFF header whose offset 8 points to the directory,
    // 2 for the entry count, 12 for the entry and 4 zeros for "no next directory". Tag 0x0112
    // appears as 0x12, 0x01 because "II" selects little-endian.
    exif = {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
            0x12, 0x01, 3,   0,   1, 0, 0,   0,   o,  0, 0, 0, 0, 0, 0, 0};
  }
  auto f = open_w(path);
  if (!write_jpeg_c(f.get(), image, quality, exif, progressive)) throw std::runtime_error("jpeg encode failed");
}

// With alpha, the colour and opacity planes are interleaved into RGBA, so alpha must hold one byte
// for each pixel. A null pointer gives a plain RGB file.
void write_png(const std::string& path, const RgbImage& image, const std::vector<uint8_t>* alpha) {
  png_image p;
  std::memset(&p, 0, sizeof p);
  p.version = PNG_IMAGE_VERSION;
  p.width = image.width;
  p.height = image.height;
  std::vector<uint8_t> buf;
  if (alpha) {
    p.format = PNG_FORMAT_RGBA;
    buf.resize(size_t{image.width} * image.height * 4);
    for (size_t i = 0; i < size_t{image.width} * image.height; ++i) {
      std::memcpy(&buf[i * 4], &image.pixels[i * 3], 3);
      buf[i * 4 + 3] = (*alpha)[i];
    }
  } else {
    p.format = PNG_FORMAT_RGB;
    buf = image.pixels;
  }
  // A row stride of 0 lets libpng derive it from the width and format, which fits the packed
  // buffer.
  if (!png_image_write_to_file(&p, path.c_str(), 0, buf.data(), 0, nullptr))
    throw std::runtime_error(std::string("png write failed: ") + p.message);
}

void write_tiff(const std::string& path, const RgbImage& image) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) throw std::runtime_error("cannot create " + path);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  // The whole picture becomes a single strip.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, image.height);
  for (uint32_t y = 0; y < image.height; ++y)
    TIFFWriteScanline(t, const_cast<uint8_t*>(image.pixels.data()) + size_t{y} * image.width * 3, y, 0);
  TIFFClose(t);
}

// Builds a 24-bit uncompressed bitmap with a 54-byte header: 14 bytes for the file part and 40 for
// the picture part.
void write_bmp(const std::string& path, const RgbImage& image) {
  // Rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes and gets 16.
  const uint32_t stride = (image.width * 3 + 3) & ~3u;
  const uint32_t data_size = stride * image.height;
  std::string b(54, '\0');
  auto put32 = [&](size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, 54 + data_size);
  put32(10, 54);
  put32(14, 40);
  put32(18, image.width);
  put32(22, image.height);  // bottom-up
  b[26] = 1;
  b[28] = 24;
  put32(34, data_size);
  // A positive height in the header means the last row comes first, so the loop runs from height -
  // 1 down to 0. Testing before the decrement keeps the unsigned counter from wrapping early.
  for (uint32_t y = image.height; y-- > 0;) {
    std::string row(stride, '\0');
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 3];
      // Bitmap pixels are stored blue, green, red.
      row[x * 3] = static_cast<char>(p[2]);
      row[x * 3 + 1] = static_cast<char>(p[1]);
      row[x * 3 + 2] = static_cast<char>(p[0]);
    }
    b += row;
  }
  write_bytes(path, b);
}

// Keeps only the red channel, used directly as the palette index. The palette maps each index i to
// grey i, so grey pictures such as pattern_image survive exactly while colours would be lost.
void write_gif(const std::string& path, const RgbImage& image) {
  int err = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
  if (!g) throw std::runtime_error("gif open failed");
  GifColorType colors[256];
  for (int i = 0; i < 256; ++i)
    colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
  ColorMapObject* map = GifMakeMapObject(256, colors);
  EGifPutScreenDesc(g, static_cast<int>(image.width), static_cast<int>(image.height), 8, 0, map);
  EGifPutImageDesc(g, 0, 0, static_cast<int>(image.width), static_cast<int>(image.height), false, nullptr);
  std::vector<GifPixelType> line(image.width);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) line[x] = image.pixels[(size_t{y} * image.width + x) * 3];
    EGifPutLine(g, line.data(), static_cast<int>(image.width));
  }
  GifFreeMapObject(map);
  EGifCloseFile(g, &err);
}

// Encodes lossily at quality 90, so decoded values are close to the input but not identical. The
// encoder allocates the output, which must go back through WebPFree.
void write_webp(const std::string& path, const RgbImage& image) {
  uint8_t* out = nullptr;
  const size_t n = WebPEncodeRGB(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                                 static_cast<int>(image.width * 3), 90, &out);
  if (!n) throw std::runtime_error("webp encode failed");
  write_bytes(path, std::string(reinterpret_cast<char*>(out), n));
  WebPFree(out);
}

// Extends an empty file to the wanted size without writing data, so a huge size costs little disk
// space where the file system supports holes. Reading it gives zeros.
void write_sparse(const std::string& path, uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("sparse file failed");
  ::close(fd);
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, not an exception.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Demands the exact MIME type and no extra parameters before the Base64 part. The error quotes at
// most 40 characters, as such URLs can be very long.
std::vector<uint8_t> data_url_bytes(const std::string& url, const std::string& mime) {
  const std::string prefix = "data:" + mime + ";base64,";
  if (url.compare(0, prefix.size(), prefix) != 0)
    throw std::runtime_error("unexpected data URL prefix: " + url.substr(0, 40));
  auto bytes = base::base64_decode_strict(std::string_view(url).substr(prefix.size()));
  if (!bytes) throw std::runtime_error("data URL is not strict Base64");
  return *bytes;
}

// Walks the header segments up to the start of scan to collect facts about the encoding, then
// decodes the same bytes for the pixels.
JpegInfo inspect_jpeg(const std::vector<uint8_t>& j) {
  JpegInfo info;
  if (j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) throw std::runtime_error("not a JPEG");
  size_t o = 2;
  while (o + 4 <= j.size()) {
    if (j[o] != 0xFF) throw std::runtime_error("bad marker");
    const uint8_t m = j[o + 1];
    // The big-endian length counts its own two bytes but not the marker's two, hence the step of 2
    // + len at the end. A 16-byte APP0 at offset 2 leads to the next marker at 20.
    const size_t len = (j[o + 2] << 8) | j[o + 3];
    const uint8_t* p = &j[o + 4];
    if (m >= 0xE0 && m <= 0xEF) info.app_markers.push_back(m);
    if (m == 0xE0 && len >= 16 && std::memcmp(p, "JFIF\0", 5) == 0) {
      info.jfif_major = p[5];
      info.jfif_minor = p[6];
      info.density_unit = p[7];
      info.x_density = (p[8] << 8) | p[9];
      info.y_density = (p[10] << 8) | p[11];
    }
    if (m == 0xE1 && len >= 8 && std::memcmp(p, "Exif", 4) == 0) info.has_exif = true;
    if (m == 0xE2 && len >= 14 && std::memcmp(p, "ICC_PROFILE", 11) == 0) info.has_icc = true;
    // Frame headers occupy C0 to CF except C4, C8 and CC, which have other meanings. Only C0 is
    // baseline; C2, for instance, is progressive.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      info.baseline = m == 0xC0;
      info.components = p[5];
      // Each component takes three bytes from p[6]: id, sampling factors, table number. 0x11 means
      // 1 x 1, so any other value marks the picture as subsampled.
      info.no_subsampling = true;
      for (int c = 0; c < info.components; ++c)
        if (p[6 + c * 3 + 1] != 0x11) info.no_subsampling = false;
    }
    // Looks at table 0, conventionally luma, and takes its first entry, the DC step. The length 67
    // is 2 for itself, 1 for the table id and 64 entries. The first value found is kept.
    if (m == 0xDB && len >= 67 && (p[0] & 0x0F) == 0 && !info.luma_dc_quant) info.luma_dc_quant = p[1];
    // Compressed data follows the scan header and has no segment lengths to step over.
    if (m == 0xDA) break;
    o += 2 + len;
  }
  if (!read_jpeg_c(j, info.image)) throw std::runtime_error("JPEG does not decode");
  return info;
}

// Bit 0 of q picks the right half and bit 1 the bottom half, so 0 is top left and 3 bottom right.
// The result averages all three channels, or is 0 when the quarter has no pixels.
double quarter_mean(const RgbImage& img, int q) {
  const uint32_t x0 = (q & 1) ? img.width / 2 : 0, y0 = (q & 2) ? img.height / 2 : 0;
  const uint32_t x1 = (q & 1) ? img.width : img.width / 2, y1 = (q & 2) ? img.height : img.height / 2;
  double sum = 0;
  size_t n = 0;
  // Keep away from the edges between quarters, where the resampling blends them.
  const uint32_t mx = (x1 - x0) / 4, my = (y1 - y0) / 4;
  for (uint32_t y = y0 + my; y < y1 - my; ++y)
    for (uint32_t x = x0 + mx; x < x1 - mx; ++x)
      for (int c = 0; c < 3; ++c, ++n) sum += img.pixels[(size_t{y} * img.width + x) * 3 + c];
  return n ? sum / n : 0;
}

// ----------------------------------------------------------------------------------------
// Large pictures, written row by row.

namespace {

bool in_bright_quarter(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  return x < w / 2 && y < h / 2;
}

void put_be32(std::string& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A PNG chunk with its length and CRC.
std::string png_chunk(const char* type, const std::string& data) {
  std::string c;
  put_be32(c, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so the two are joined first.
  const std::string body = std::string(type, 4) + data;
  c += body;
  put_be32(
      c, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return c;
}

}  // namespace

// Uses one bit per pixel and two prepared rows, so memory grows with the width and not with the
// area.
void write_large_png(const std::string& path, uint32_t w, uint32_t h) {
  auto f = open_w(path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, where its structs are released before the
  // exception leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png write failed");
  }
  png_init_io(png, f.get());
  // Raises libpng's default limit of one million pixels per side, which would reject larger
  // dimensions.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One bit per pixel, rounded up to whole bytes, leftmost pixel in the highest bit. For w = 10
  // and h of at least 2, the bright row is 0xF8, 0x00.
  std::vector<uint8_t> bright((w + 7) / 8, 0), dark((w + 7) / 8, 0);
  for (uint32_t x = 0; x < w; ++x)
    if (in_bright_quarter(x, 0, w, h)) bright[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, y < h / 2 ? bright.data() : dark.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

// Produces a valid 1 x 1 picture whose file size is driven by padding: the extra bytes sit inside
// the compressed stream and decode to nothing.
void write_padded_png(const std::string& path, uint64_t padding) {
  std::string ihdr;
  put_be32(ihdr, 1);
  put_be32(ihdr, 1);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  // A zlib stream of stored blocks: the one row (filter byte and pixel), then empty blocks.
  const std::string row("\x00\x80\x80\x80", 4);
  std::string z("\x78\x01", 2);
  // A stored block starts with its type byte, then the length 4 and its complement 0xFFFB, both
  // little-endian.
  z += std::string("\x00\x04\x00\xfb\xff", 5) + row;
  const std::string empty("\x00\x00\x00\xff\xff", 5);
  z.reserve(z.size() + padding + 16);
  // Each block is 5 bytes, so the padding is rounded up: 12 gives three blocks, or 15 bytes.
  for (uint64_t n = 0; n < padding; n += empty.size()) z += empty;
  // Only this last empty block has the final bit set; a decoder would stop at an earlier one that
  // had it.
  z += std::string("\x01\x00\x00\xff\xff", 5);
  // The checksum is over the uncompressed data, which is just the row, so the padding does not
  // alter it.
  put_be32(
      z, static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(row.data()), static_cast<uInt>(row.size()))));
  write_bytes(path, std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", z) +
                        png_chunk("IEND", ""));
}

// Writes an 8-bit grey deflated picture from two prepared rows. The strip height decides how much
// a reader must unpack at once; 0 puts the whole picture in one strip.
void write_strip_tiff(const std::string& path, uint32_t w, uint32_t h, uint32_t rows_per_strip) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) throw std::runtime_error("cannot create " + path);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip ? rows_per_strip : h);
  std::vector<uint8_t> bright(w, 96), dark(w, 96);
  // For w = 7 the first 3 pixels become 240 and the other 4 stay 96.
  std::fill(bright.begin(), bright.begin() + w / 2, 240);
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFWriteScanline(t, y < h / 2 ? bright.data() : dark.data(), y, 0) < 0) {
      TIFFClose(t);
      throw std::runtime_error("tiff write failed");
    }
  }
  TIFFClose(t);
}

// Makes a uniformly grey picture whose file is tiny compared with its pixel area. The run data is
// built first because the header records its size.
void write_rle_bmp(const std::string& path, uint32_t w, uint32_t h) {
  std::string data;
  for (uint32_t y = 0; y < h; ++y) {
    // Each pair is a run length and a palette index, and a length fits in one byte. A width of 600
    // becomes runs of 255, 255 and 90, all of index 1.
    for (uint32_t x = 0; x < w; x += 255) {
      data += static_cast<char>(std::min<uint32_t>(255, w - x));
      data += static_cast<char>(1);
    }
    data += std::string("\x00\x00", 2);  // end of line
  }
  data += std::string("\x00\x01", 2);  // end of bitmap
  std::string b(54, '\0');
  auto put32 = [&](size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  const std::string palette("\x00\x00\x00\x00\xc8\xc8\xc8\x00", 8);  // black, grey 200
  b[0] = 'B', b[1] = 'M';
  put32(2, static_cast<uint32_t>(54 + palette.size() + data.size()));
  // Pixel data starts after the header and the two 4-byte palette entries, at 62.
  put32(10, static_cast<uint32_t>(54 + palette.size()));
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 8;
  put32(30, 1);  // RLE8
  put32(34, static_cast<uint32_t>(data.size()));
  put32(46, 2);  // colours used
  write_bytes(path, b + palette + data);
}

}  // namespace kestro::files::testing
