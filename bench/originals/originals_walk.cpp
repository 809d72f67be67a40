// The native half of bench_originals: one search of originals as the window's command runs it
// (find_images_by_stems, depth 6), timed alone in this process. Prints "<ms> <matches> <cpu ms>"
// (the CPU time of every thread of the process during the call).
//   originals_walk FOLDER NAMES_FILE   (one name a line)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "files/folder_walk.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: originals_walk FOLDER NAMES_FILE\n");
    return 2;
  }
  std::vector<std::string> names;
  std::ifstream in(argv[2]);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  const auto cpu = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  };
  const double c0 = cpu();
  const auto a = std::chrono::steady_clock::now();
  const auto found = kestro::files::find_images_by_stems({argv[1]}, names, 6u);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
  std::printf("%.3f %zu %.3f\n", ms, found.size(), cpu() - c0);
  return 0;
}
