// GIF decoding (giflib): the first frame, drawn on the logical screen; transparent pixels black.
#include <gif_lib.h>

#include <cstring>
#include <memory>

#include "files/image.h"

namespace kestro::files {
namespace {

// Reads GIF records in file order until the first image, paints that image onto a black canvas and
// returns at once, so later frames are never read. Extensions met on the way are consumed, and a
// graphics control block among them supplies the transparent index used when painting. Each
// decoded line passes through one shared buffer, from which put_row copies the visible pixels.
// GifCloser closes the giflib handle on every way out, including the exceptions thrown by fail.
struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

// A given code wins over the handle's own error; when opening failed there is no handle, so the
// code is the only source. GifErrorString can return null for codes it does not know.
[[noreturn]] void fail(GifFileType* g, int code = 0) {
  const int c = code ? code : (g ? g->Error : 0);
  const char* t = GifErrorString(c);
  throw DecodeError(std::string("GIF: ") + (t ? t : "decoding failed"));
}

}  // namespace

Decoded decode_gif_file(const std::string& path) {
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &err));
  if (!gif) fail(nullptr, err);
  GifFileType* g = gif.get();
  // Line indexes are never negative, so -1 matches no pixel.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) fail(g);
    if (type == TERMINATE_RECORD_TYPE) throw DecodeError("GIF: the file holds no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) fail(g);
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be read up to the null that ends them, or the next record
      // would start in the middle of this extension.
      while (ext) {
        if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) fail(g);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) fail(g);
    const GifImageDesc& desc = g->Image;
    if (desc.Width <= 0 || desc.Height <= 0) throw DecodeError("GIF: invalid frame size");
    // A frame's own colour map takes precedence over the one shared by the file.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : g->SColorMap;
    if (!map) throw DecodeError("GIF: the image has no colour map");
    uint32_t sw = g->SWidth > 0 ? static_cast<uint32_t>(g->SWidth) : 0;
    uint32_t sh = g->SHeight > 0 ? static_cast<uint32_t>(g->SHeight) : 0;
    // Without a usable screen size the canvas reaches just far enough to hold the frame at its
    // offset.
    if (sw == 0 || sh == 0) {
      sw = static_cast<uint32_t>(desc.Left + desc.Width);
      sh = static_cast<uint32_t>(desc.Top + desc.Height);
    }
    check_pixel_budget(sw, sh);
    // The frame may be larger than the screen, so passing the first check does not bound the lines
    // still to be decoded.
    check_pixel_budget(static_cast<uint64_t>(desc.Width), static_cast<uint64_t>(desc.Height));
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    Decoded d;
    d.image.width = sw;
    d.image.height = sh;
    d.image.pixels.assign(static_cast<size_t>(sw) * sh * 3, 0);
    auto put_row = [&](int y) {
      // The frame may stick out of the canvas; rows and columns outside it are decoded but not
      // drawn.
      const int64_t ty = int64_t{desc.Top} + y;
      if (ty < 0 || ty >= sh) return;
      uint8_t* out = d.image.pixels.data() + static_cast<size_t>(ty) * sw * 3;
      for (int x = 0; x < desc.Width; ++x) {
        const int64_t tx = int64_t{desc.Left} + x;
        if (tx < 0 || tx >= sw) continue;
        const int idx = line[static_cast<size_t>(x)];
        // Skipped pixels keep the canvas black; the second test also keeps the lookup inside the
        // colour map.
        if (idx == transparent || idx >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[idx];
        out[tx * 3] = c.Red;
        out[tx * 3 + 1] = c.Green;
        out[tx * 3 + 2] = c.Blue;
      }
    };
    if (desc.Interlace) {
      // Interlaced lines arrive in four passes. For height 10 they are rows 0 and 8, then 4, then
      // 2 and 6, then 1, 3, 5, 7 and 9, so each row is filled once.
      static constexpr int kStart[] = {0, 4, 2, 1};
      static constexpr int kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) {
          if (DGifGetLine(g, line.data(), desc.Width) == GIF_ERROR) fail(g);
          put_row(y);
        }
    } else {
      for (int y = 0; y < desc.Height; ++y) {
        if (DGifGetLine(g, line.data(), desc.Width) == GIF_ERROR) fail(g);
        put_row(y);
      }
    }
    // The full size is that of the canvas, not of the frame.
    d.full_width = sw;
    d.full_height = sh;
    return d;
  }
}

}  // namespace kestro::files
