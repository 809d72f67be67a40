// Writes the files of the stall benchmark: RAW photos (DNG) in <dir>/raw and a tree of
// <files> small files in <dir>/tree (ten folders of ten folders, the rest spread over them).
//   bench_app_fixtures <dir> <raw count> <raw width> <raw height> <files>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fixtures.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <dir> <raw count> <raw width> <raw height> <files>\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  using namespace kestro::files::testing;
  const fs::path dir = argv[1];
  const int raws = std::stoi(argv[2]), files = std::stoi(argv[5]);
  DngOptions o;
  o.width = static_cast<uint32_t>(std::stoul(argv[3]));
  o.height = static_cast<uint32_t>(std::stoul(argv[4]));
  fs::create_directories(dir / "raw");
  for (int i = 0; i < raws; ++i) write_dng((dir / "raw" / ("foto_" + std::to_string(i) + ".dng")).string(), o);
  for (int i = 0; i < files; ++i) {
    const fs::path folder = dir / "tree" / ("a" + std::to_string(i % 10)) / ("b" + std::to_string((i / 10) % 10));
    fs::create_directories(folder);
    write_bytes((folder / ("img_" + std::to_string(i) + (i % 4 ? ".jpg" : ".txt"))).string(), "x");
  }
  return 0;
}
