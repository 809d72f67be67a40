#include "files/image_data_url.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "base/error.h"
#include "base/text_utils.h"
#include "base/utf8.h"
#include "files/image.h"
#include "files/image_sets.h"

namespace kestro::files {
namespace {

constexpr const char* kDecodeFailed = "Não foi possível decodificar o RAW: ";
constexpr const char* kJpegPrefix = "data:image/jpeg;base64,";

uint64_t stat_size_or_throw(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw CommandError("Não foi possível abrir a imagem: " + os_error_text(errno));
  return static_cast<uint64_t>(st.st_size);
}

// Reads at most limit bytes; nullopt with *err 0 when the file holds more (it grew since its
// size was read, or it is a device without end), nullopt with the errno on a failure.
std::optional<std::string> read_bounded(const std::string& path, uint64_t limit, int* err) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  const uint64_t expected = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  std::string data;
  data.resize(static_cast<size_t>(std::min(expected, limit) + 1));
  size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (used > limit) break;
      data.resize(std::min<size_t>(data.size() * 2, static_cast<size_t>(limit) + 1));
    }
    const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > limit) {
    *err = 0;
    return std::nullopt;
  }
  data.resize(used);
  return data;
}

}  // namespace

std::string mime_for_path(const std::string& path) {
  auto ext = name_extension(final_name(path));
  if (!ext) return "image/jpeg";
  const std::string e = common::lower_unicode(*ext);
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

Decoded decode_by_extension(const std::string& path, uint32_t box) {
  const auto ext = name_extension(final_name(path));
  const std::string e = ext ? common::to_lower_ascii(*ext) : std::string();
  if (e == "png") return decode_png_file(path);
  if (e == "jpg" || e == "jpeg") return decode_jpeg_file(path, box);
  if (e == "gif") return decode_gif_file(path);
  if (e == "webp") return decode_webp_file(path);
  if (e == "tif" || e == "tiff") return decode_tiff_file(path);
  if (e == "bmp") return decode_bmp_file(path);
  throw DecodeError(kUnknownFormatText);
}

std::vector<uint8_t> render_jpeg_preview(const std::string& path, uint32_t max, int quality) {
  Decoded d;
  try {
    std::string raw_text;
    if (!decode_raw_file(path, max, d, &raw_text)) {
      try {
        d = decode_by_extension(path, max);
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
  const uint64_t size = stat_size_or_throw(path);
  const bool raw = path_is_raw(path);
  const uint64_t limit = raw ? kMaxRawDataUrlBytes : kMaxImageDataUrlBytes;
  if (size > limit) throw CommandError("Imagem muito grande.");
  if (raw) {
    const auto jpeg = render_jpeg_preview(path, 0, kFullSizeQuality);
    return kJpegPrefix + common::base64_encode(jpeg.data(), jpeg.size());
  }
  int err = 0;
  auto bytes = read_bounded(path, limit, &err);
  if (!bytes) {
    if (err == 0) throw CommandError("Imagem muito grande.");
    throw CommandError("Não foi possível ler a imagem: " + os_error_text(err));
  }
  return "data:" + mime_for_path(path) + ";base64," + common::base64_encode(*bytes);
}

std::string read_raw_thumb_data_url(const std::string& path, std::optional<uint32_t> max) {
  stat_size_or_throw(path);
  const auto jpeg = render_jpeg_preview(path, thumb_box(max), kThumbQuality);
  return kJpegPrefix + common::base64_encode(jpeg.data(), jpeg.size());
}

}  // namespace kestro::files
