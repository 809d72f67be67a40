// Figures for the local image commands:
//  - a 512 preview of a 24-megapixel DNG and of a 24-megapixel JPEG, beside a full-size decode of
//    the same file (goal: the preview takes at most a quarter of the full-size decode);
//  - the search of originals by stem over 10,000 files in nested folders, beside find -iname;
//  - a 256 preview of a 16384 x 16384 deflate TIFF (a small file that decodes to gigabytes),
//    time and peak memory, beside libtiff's whole-image RGBA read of the same file.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/folder_walk.h"
#include "files/image.h"
#include "files/image_data_url.h"
#include "fixtures.h"
#include "../load_average.h"

using namespace kestro::files;
namespace fs = std::filesystem;

namespace {

// Calls fn the given number of times, sorts the wall times and returns the one at index size/2:
// the third of 5, and also the third of 4, as no mean of the two middle ones is taken. The count
// must be at least 1, since t[0] of an empty list does not exist; main raises it to 1.
double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// A textured scene so the decoders and the demosaicing do real work.
uint16_t scene(uint32_t x, uint32_t y, int channel) {
  // Pixel (10, 20) of channel 1 gives v = 70 + 60 + 1000 = 1130, no checker and 200 from the
  // product, so 4000 + 9040 + 200 = 13240. The largest possible sum is 4000 + 32760 + 9000 + 996 =
  // 46756, which fits 16 bits without being clipped.
  const uint32_t v = (x * 7 + y * 3 + static_cast<uint32_t>(channel) * 1000) % 4096;
  const uint32_t checker = ((x / 37) + (y / 53)) % 2 ? 9000 : 0;
  return static_cast<uint16_t>(std::min<uint32_t>(65535, 4000 + v * 8 + checker + ((x * y) % 997)));
}

// Writes an uncompressed mosaic with one 16-bit sample per pixel, so 6000 x 4000 comes to 48 MB of
// samples. The tags go in before the first scanline because libtiff needs the layout to place the
// rows.
void write_bayer_dng(const std::string& path, uint32_t w, uint32_t h) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 32803);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, 1);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
  TIFFSetField(t, TIFFTAG_MAKE, "Kestro");
  TIFFSetField(t, TIFFTAG_MODEL, "Bancada");
  const uint16_t dim[2] = {2, 2};
  TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, dim);
  // The colour of each cell in the 2 x 2 pattern, row by row: red, green, green, blue. The loop
  // below must produce its samples in the same arrangement.
  const uint8_t cfa[4] = {0, 1, 1, 2};
  TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, cfa);
  const uint8_t ver[4] = {1, 4, 0, 0};
  TIFFSetField(t, TIFFTAG_DNGVERSION, ver);
  TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Kestro Bancada");
  const float cm[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
  TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, cm);
  TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  const float neutral[3] = {0.6f, 1.0f, 0.8f};
  TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  // One row buffer is reused for the whole picture, so the writer holds 12 kB at width 6000
  // instead of all 48 MB.
  std::vector<uint16_t> row(w);
  for (uint32_t y = 0; y < h; ++y) {
    // (y & 1) + (x & 1) is 0 on even/even cells, 1 on mixed ones and 2 on odd/odd ones, the same
    // as cfa. Change one and the other must follow.
    for (uint32_t x = 0; x < w; ++x) row[x] = scene(x, y, (y & 1) + (x & 1));
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
}

// Fills an interleaved 8-bit picture with the same scene, keeping the high byte of each value:
// 13240 becomes 51. Channel c of pixel (x, y) sits at (y * w + x) * 3 + c, so pixel (2, 1) at
// width 6000 starts at 18006.
RgbImage textured_rgb(uint32_t w, uint32_t h) {
  RgbImage img;
  img.width = w;
  img.height = h;
  // size_t{w} makes the product 64-bit on a 64-bit platform; in 32 bits it would wrap for very
  // large pictures.
  img.pixels.resize(size_t{w} * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) img.pixels[(size_t{y} * w + x) * 3 + c] = static_cast<uint8_t>(scene(x, y, c) >> 8);
  return img;
}

// Takes the median of both sides over the same number of runs and prints preview time over full
// time: 50 ms against 250 ms is 0.200 and meets the goal. The verdict is only printed; it does not
// change the exit status.
void preview_vs_full(const char* label, const std::string& path, int runs, const std::function<void()>& full) {
  std::string url;
  const double preview = median_ms(runs, [&] { url = read_raw_thumb_data_url(path, 512u); });
  const double whole = median_ms(runs, full);
  const double ratio = preview / whole;
  std::printf("%-34s preview %8.1f ms | full-size decode %8.1f ms | ratio %.3f (goal <= 0.250: %s)\n", label, preview,
              whole, ratio, ratio <= 0.25 ? "met" : "NOT met");
}

// The time includes starting the shell. A non-zero status is reported on stderr, but the time is
// still returned and enters the caller's list.
double run_shell_ms(const std::string& cmd) {
  const auto a = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

namespace {

// Runs fn in a child process; answers its wall time (ms) and its peak resident memory (MB).
std::pair<double, double> in_child(const std::function<void()>& fn) {
  // The clock starts before the fork, so the time covers creating the child and waiting for its
  // end. What fn computes stays in the child; only time and memory come back.
  const auto a = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    fn();
    // _Exit skips exit handlers and the flushing of stdio, so text still buffered by the parent at
    // the fork is not printed a second time.
    std::_Exit(0);
  }
  int status = 0;
  rusage ru{};
  // wait4 gives the usage of this one child. getrusage for all children would report the largest
  // peak so far, and a small run after a big one would show the big one's figure.
  wait4(pid, &status, 0, &ru);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
  // Linux counts ru_maxrss in KiB, so 204800 becomes 200.0.
  return {ms, ru.ru_maxrss / 1024.0};
}

// Writes the same grey strip side / 16 times, which needs a side divisible by 16 to cover every
// row. For 16384 that is 1024 strips of 786432 bytes, about 805 MB of samples that deflate shrinks
// to very little because they are all equal.
void write_flat_deflate_tiff(const std::string& path, uint32_t side) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<uint8_t> strip(static_cast<size_t>(side) * 3 * 16, 0x80);
  for (uint32_t s = 0; s < side / 16; ++s)
    TIFFWriteEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size()));
  TIFFClose(t);
}

// Each decoder runs in its own child, so neither peak can hide the other.
void huge_tiff_preview(const std::string& root) {
  const std::string tif = root + "/huge.tif";
  write_flat_deflate_tiff(tif, 16384);
  std::printf("16384x16384 deflate TIFF: %.2f MB on disk\n", fs::file_size(tif) / 1e6);
  const auto [ours_ms, ours_mb] = in_child([&] { render_jpeg_preview(tif, 256, 82); });
  // Reference: the whole picture read at once, as a decoder without bands has to.
  const auto [ref_ms, ref_mb] = in_child([&] {
    TIFF* t = TIFFOpen(tif.c_str(), "r");
    // Four bytes per pixel make this raster exactly 1 GiB, before libtiff's own buffers.
    std::vector<uint32_t> raster(size_t{16384} * 16384);
    TIFFReadRGBAImageOriented(t, 16384, 16384, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(t);
  });
  std::printf("%-34s preview %8.1f ms %7.1f MB | whole RGBA read %8.1f ms %7.1f MB | ratio time %.3f, memory %.3f\n\n",
              "TIFF 16384x16384 -> 256 box", ours_ms, ours_mb, ref_ms, ref_mb, ours_ms / ref_ms, ours_mb / ref_mb);
}

}  // namespace

int main(int argc, char** argv) {
  // Declared first, so it is destroyed last and its closing line follows all the figures.
  const kestro::bench::LoadAverageReport load_average;
  // Text that is not a number reads as 0 and is raised to 1, which median_ms and the sorted lists
  // below rely on.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // BENCH_FILES_KEEP=<folder> writes the generated files there and keeps them.
  const char* keep = std::getenv("BENCH_FILES_KEEP");
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/kestro-bench-files-XXXXXX";
  const std::string root = keep ? std::string(keep) : std::string(mkdtemp(tmpl));
  if (keep) fs::create_directories(root);
  std::printf("bench_files (median of %d runs; work folder %s)\n\n", runs, root.c_str());

  // --- previews -------------------------------------------------------------------------
  const std::string dng = root + "/camera.dng";
  const std::string jpg = root + "/camera.jpg";
  write_bayer_dng(dng, 6000, 4000);
  testing::write_jpeg(jpg, textured_rgb(6000, 4000), 92);
  std::printf("24 MP files: DNG %.1f MB, JPEG %.1f MB\n", fs::file_size(dng) / 1e6, fs::file_size(jpg) / 1e6);
  preview_vs_full("DNG 6000x4000 -> 512 box", dng, runs, [&] {
    Decoded d;
    std::string why;
    decode_raw_file(dng, 0, d, &why);
  });
  preview_vs_full("JPEG 6000x4000 -> 512 box", jpg, runs, [&] { decode_jpeg_file(jpg, 0); });
  // For reference: the whole road without reduced-size decoding (decode, scale, encode).
  const double naive = median_ms(runs, [&] {
    // Decodes all 24 megapixels and only then scales down to about 512 x 341, to show what
    // reduced-size decoding saves.
    Decoded d = decode_jpeg_file(jpg, 0);
    const auto [w, h] = fit_in_box(d.full_width, d.full_height, 512);
    encode_jpeg(resize_image(d.image, w, h), 82);
  });
  std::printf("%-34s %8.1f ms\n\n", "JPEG preview without DCT scaling", naive);

  huge_tiff_preview(root);

  // --- search of originals --------------------------------------------------------------
  // 10 folders x 10 sub-folders x 100 files = 10,000 files; every fifth file is a RAW.
  const std::string tree = root + "/fotos";
  std::vector<std::string> stems;
  // Runs on across all folders, so no name repeats: folder turma3/dia4 starts at 3400.
  int n = 0;
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 10; ++b) {
      const std::string dir = tree + "/turma" + std::to_string(a) + "/dia" + std::to_string(b);
      fs::create_directories(dir);
      for (int i = 0; i < 100; ++i, ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.%s", n, n % 5 == 0 ? "CR2" : "JPG");
        // The temporary stream creates an empty file and closes it at once; the search is by name,
        // so no content is needed.
        std::ofstream(dir + "/" + name);
      }
    }
  // A fixed seed gives the same stems on each run, which keeps the figures comparable.
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    char s[32];
    // Lower case on purpose against the IMG_ of the files: a match needs a comparison that ignores
    // case, as -iname does. Draws can repeat, so there may be fewer than 200 different stems.
    std::snprintf(s, sizeof s, "img_%05d", static_cast<int>(rng() % 10000));
    stems.emplace_back(s);
  }
  size_t found = 0;
  const double ours = median_ms(runs, [&] { found = find_images_by_stems({tree}, stems, std::nullopt).size(); });
  // The brackets keep -type f in force for every alternative; without them it would bind only to
  // the first -iname.
  std::string cmd = "find '" + tree + "' -maxdepth 6 -type f \\(";
  for (size_t i = 0; i < stems.size(); ++i) cmd += std::string(i ? " -o" : "") + " -iname '" + stems[i] + ".*'";
  cmd += " \\) > /dev/null";
  std::vector<double> ft;
  for (int i = 0; i < runs; ++i) ft.push_back(run_shell_ms(cmd));
  std::sort(ft.begin(), ft.end());
  // A single pattern leaves find with little besides the walk itself. It matches the 8,000 JPG
  // files.
  const std::string walk_only = "find '" + tree + "' -iname '*.jpg' > /dev/null";
  std::vector<double> wt;
  for (int i = 0; i < runs; ++i) wt.push_back(run_shell_ms(walk_only));
  std::sort(wt.begin(), wt.end());
  const double walk = wt[wt.size() / 2], patterns = ft[ft.size() / 2];
  std::printf("find_images_by_stems, 10,000 files, %zu stems: %8.1f ms (%zu matches)\n", stems.size(), ours, found);
  std::printf("reference, walk-only find -iname '*.jpg':      %8.1f ms\n", walk);
  std::printf("ratio search / walk-only find (time):          %8.2f\n", ours / walk);
  std::printf("(find -iname with the same %zu stems:          %8.1f ms, ratio %.2f)\n", stems.size(), patterns,
              ours / patterns);

  // A folder named by the caller is left in place; only the temporary one is deleted.
  if (!keep) fs::remove_all(root);
  return 0;
}
