#pragma once
// Local images handed to the page as data: URLs, and JPEG previews of any decodable image.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestro::files {

inline constexpr uint64_t kMaxRawDataUrlBytes = 314572800;    // 300 MiB
inline constexpr uint64_t kMaxImageDataUrlBytes = 125829120;  // 120 MiB
inline constexpr uint32_t kDefaultThumbBox = 512;
inline constexpr uint32_t kMinThumbBox = 64;
inline constexpr uint32_t kMaxThumbBox = 2048;
inline constexpr int kFullSizeQuality = 92;
inline constexpr int kThumbQuality = 82;

// MIME type of an ordinary file by its extension alone.
std::string mime_for_path(const std::string& path);
// Box of a preview: absent -> 512, else clamped to 64..2048.
uint32_t thumb_box(std::optional<uint32_t> max);

// Decodes path (RAW first, then by extension), fits it into a max x max box (0: full size) and
// encodes a JPEG at quality. Throws CommandError with the user's message.
std::vector<uint8_t> render_jpeg_preview(const std::string& path, uint32_t max, int quality);

// The whole image as a data URL: RAW files developed to a full-size JPEG, other files unchanged.
std::string read_image_data_url(const std::string& path);
// A JPEG preview fitted into the box, as a data URL.
std::string read_raw_thumb_data_url(const std::string& path, std::optional<uint32_t> max);

}  // namespace kestro::files
