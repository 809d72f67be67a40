#include "files/image_data_url.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "base/error.h"
#include "base/regular_file.h"
#include "base/text_utils.h"
#include "base/utf8.h"
#include "files/image.h"
#include "files/image_sets.h"

namespace kestro::files {
namespace {

constexpr const char* kDecodeFailed = "Não foi possível decodificar o RAW: ";
constexpr const char* kJpegPrefix = "data:image/jpeg;base64,";

// Opens an image named by the page: a regular file only (a FIFO or a device is refused without
// blocking), checked on the descriptor that is then read.
// A name that opens but is no regular file (a folder, a FIFO, a device) fails with
// not_regular_prefix: as a read of the whole file, or as a decode of a preview.
base::InputFile open_image(const std::string& path, const char* not_regular_prefix) {
  try {
    return base::InputFile(path);
  } catch (const base::FileError& e) {
    const bool opened = e.stage != base::FileError::Stage::Open || e.has_metadata;
    throw CommandError(std::string(opened ? not_regular_prefix : "Não foi possível abrir a imagem: ") + e.what());
  }
}

}  // namespace

std::string mime_for_path(const std::string& path) {
  auto ext = name_extension(final_name(path));
  if (!ext) return "image/jpeg";
  const std::string e = base::lower_unicode(*ext);
  if (e == "webp") return "image/webp";
  if (e == "tiff" || e == "tif") return "image/tiff";
  if (e == "png") return "image/png";
  if (e == "gif") return "image/gif";
  if (e == "bmp") return "image/bmp";
  return "image/jpeg";
}

uint32_t thumb_box(std::optional<uint32_t> max) {
  if (!max) return kDefaultThumbBox;
  return std::clamp(*max, kMinThumbBox, kMaxThumbBox);
}

Decoded decode_by_extension(const std::string& path, uint32_t box, const std::string& open_path) {
  const auto ext = name_extension(final_name(path));
  const std::string e = ext ? base::to_lower_ascii(*ext) : std::string();
  const std::string& file = open_path.empty() ? path : open_path;
  if (e == "png") return decode_png_file(file);
  if (e == "jpg" || e == "jpeg") return decode_jpeg_file(file, box);
  if (e == "gif") return decode_gif_file(file);
  if (e == "webp") return decode_webp_file(file);
  if (e == "tif" || e == "tiff") return decode_tiff_file(file, box);
  if (e == "bmp") return decode_bmp_file(file);
  throw DecodeError(kUnknownFormatText);
}

std::vector<uint8_t> render_jpeg_preview(const std::string& path, uint32_t max, int quality) {
  const base::InputFile input = open_image(path, kDecodeFailed);
  // The decoders open the file themselves: they are handed the name of the checked descriptor.
  const std::string file = input.proc_path();
  Decoded d;
  try {
    std::string raw_text;
    if (!decode_raw_file(file, max, d, &raw_text)) {
      try {
        d = decode_by_extension(path, max, file);
      } catch (const DecodeError& e) {
        // A file the RAW decoder recognised but could not read reports the RAW decoder's text.
        const bool unknown = std::string(e.what()) == kUnknownFormatText;
        throw DecodeError(unknown && !raw_text.empty() ? raw_text : e.what());
      }
    }
  } catch (const DecodeError& e) {
    throw CommandError(kDecodeFailed + std::string(e.what()));
  } catch (const std::bad_alloc&) {
    throw CommandError(kDecodeFailed + std::string("Not enough memory to decode the image"));
  }
  if (d.full_width == 0 || d.full_height == 0 || d.image.width == 0 || d.image.height == 0)
    throw CommandError("RAW decodificado sem dimensões válidas.");
  const auto [tw, th] = fit_in_box(d.full_width, d.full_height, max);
  if (tw == 0 || th == 0) throw CommandError("RAW decodificado sem dimensões válidas.");
  RgbImage out = (tw == d.image.width && th == d.image.height) ? std::move(d.image) : resize_image(d.image, tw, th);
  try {
    return encode_jpeg(out, quality);
  } catch (const std::bad_alloc&) {
    throw CommandError("Falha ao codificar JPEG do RAW: Not enough memory");
  } catch (const std::exception& e) {
    throw CommandError(std::string("Falha ao codificar JPEG do RAW: ") + e.what());
  }
}

std::string read_image_data_url(const std::string& path) {
  base::InputFile input = open_image(path, "Não foi possível ler a imagem: ");
  const bool raw = path_is_raw(path);
  const uint64_t limit = raw ? kMaxRawDataUrlBytes : kMaxImageDataUrlBytes;
  if (input.size() > limit) throw CommandError("Imagem muito grande.");
  if (raw) {
    const auto jpeg = render_jpeg_preview(path, 0, kFullSizeQuality);
    return kJpegPrefix + base::base64_encode(jpeg.data(), jpeg.size());
  }
  std::optional<std::string> bytes;
  try {
    // A file that grew past the limit since it was opened is refused like an oversized one.
    bytes = input.read_all(limit);
  } catch (const base::FileError& e) {
    throw CommandError("Não foi possível ler a imagem: " + std::string(e.what()));
  }
  if (!bytes) throw CommandError("Imagem muito grande.");
  return "data:" + mime_for_path(path) + ";base64," + base::base64_encode(*bytes);
}

std::string read_raw_thumb_data_url(const std::string& path, std::optional<uint32_t> max) {
  const auto jpeg = render_jpeg_preview(path, thumb_box(max), kThumbQuality);
  return kJpegPrefix + base::base64_encode(jpeg.data(), jpeg.size());
}

}  // namespace kestro::files
