// Writes the seed inputs of the JPEG fuzzer into the folder given as the first argument.
#include <filesystem>
#include <string>

#include "test_images.h"

using namespace kestro::optimize::testing;

// Recreates the given folder and fills it with small JPEGs of differing layouts, metadata and
// completeness, each built in memory and written through put; without an argument it returns 2 and
// touches nothing.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path dir = argv[1];
  // Deletes everything already in that folder, so it must not hold anything worth keeping.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto put = [&](const std::string& name, const ByteVec& bytes) { write_file((dir / name).string(), bytes); };
  const ByteVec plain = synth_jpeg(40, 24, 80);
  put("rgb.jpg", plain);
  put("progressive.jpg", synth_jpeg(33, 17, 70, Pattern::Photo, Layout::Progressive));
  put("grey.jpg", synth_jpeg(24, 40, 75, Pattern::Photo, Layout::Grey));
  put("cmyk.jpg", synth_jpeg(16, 16, 90, Pattern::Photo, Layout::Cmyk));
  put("exif.jpg", with_segments(plain, {segment(0xE1, sample_exif(6)), segment(0xE2, {'I', 'C', 'C'})}, true));
  put("jfif_density.jpg", with_segments(plain, {segment(0xE0, jfif_payload(2, 118, 118))}, true));
  put("truncated.jpg", ByteVec(plain.begin(), plain.begin() + long(plain.size() / 2)));
  return 0;
}
