#pragma once
// Helpers of the video tool tests: stub programs, a controlled search path, and tiny clips
// made by the real ffmpeg.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/child_process.h"

namespace kestro::testing {

inline void write_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes an executable shell script (body after the #! line).
inline void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Points PATH at the given folders for the object's life.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    if (const char* old = std::getenv("PATH")) old_ = old, had_ = true;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (had_)
      ::setenv("PATH", old_.c_str(), 1);
    else
      ::unsetenv("PATH");
  }

 private:
  std::string old_;
  bool had_ = false;
};

// Runs the real ffmpeg (from /usr/bin) with the given arguments; throws on failure.
inline void run_ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> full = {"-hide_banner", "-loglevel", "error", "-y"};
  full.insert(full.end(), args.begin(), args.end());
  const auto r = base::run_child("/usr/bin/ffmpeg", full);
  if (!r.success()) throw std::runtime_error("ffmpeg failed: " + r.err);
}

struct ClipSpec {
  double seconds = 2;
  std::string rate = "10";  // frame rate of the test picture
  int width = 160;
  int height = 90;
  bool audio = true;
  bool audio_first = false;  // audio stream before the video stream (Matroska)
};

// A tiny test clip: H.264 picture (and AAC tone) in MP4, or MKV when audio comes first.
inline void make_clip(const std::string& path, const ClipSpec& c = {}) {
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  std::vector<std::string> a = {"-f", "lavfi", "-i",
                                "testsrc2=size=" + size + ":rate=" + c.rate + ":duration=" + std::to_string(c.seconds)};
  if (c.audio)
    a.insert(a.end(),
             {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(c.seconds)});
  if (c.audio && c.audio_first) a.insert(a.end(), {"-map", "1:a", "-map", "0:v"});
  a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  if (c.audio) a.insert(a.end(), {"-c:a", "aac", "-b:a", "64k"});
  a.push_back(path);
  run_ffmpeg(a);
}

}  // namespace kestro::testing
