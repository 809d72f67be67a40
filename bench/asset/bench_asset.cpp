// Figures for the asset scheme: the time to pass a 512 MiB file (a range from byte 0) through
// the answer's stream and the growth of peak resident memory, for the streamed answer and for
// the reference that reads the whole span into memory before answering. The streamed one runs
// first: peak memory only grows.
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/asset_scope.h"
#include "shell/asset_stream.h"
#include "shell/protocols.h"
#include "../load_average.h"

namespace fs = std::filesystem;
using kestro::shell::ProtocolAnswer;

namespace {

double peak_rss_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Reads the stream to its end as WebKit does, a few KiB at a time.
uint64_t drain(GInputStream* stream) {
  std::vector<char> buf(64 * 1024);
  uint64_t total = 0;
  for (;;) {
    const gssize n = g_input_stream_read(stream, buf.data(), buf.size(), nullptr, nullptr);
    if (n <= 0) return total;
    total += static_cast<uint64_t>(n);
  }
}

struct Figure {
  double seconds, peak_growth_mib;
  uint64_t bytes;
};

template <typename F>
Figure measure(F&& answer_stream) {
  const double before = peak_rss_mib();
  const auto t0 = std::chrono::steady_clock::now();
  GInputStream* s = answer_stream();
  const uint64_t bytes = drain(s);
  g_object_unref(s);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {secs, peak_rss_mib() - before, bytes};
}

}  // namespace

int main() {
  const kestro::bench::LoadAverageReport load_average;
  const fs::path dir = fs::temp_directory_path() / ("kestro-bench-asset-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "video.mp4";
  constexpr uint64_t kSize = 512ull << 20;
  {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20, 'v');
    for (uint64_t i = 0; i < kSize; i += block.size())
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  kestro::shell::AssetScope scope;
  scope.allow_dir(dir, false);
  const std::string path = file.string();

  const Figure streamed = measure([&] {
    ProtocolAnswer a = kestro::shell::serve_asset(scope, path, "bytes=0-");
    GInputStream* f = kestro::shell::file_span_stream_new(a.file);
    GInputStream* b = g_buffered_input_stream_new_sized(f, 1 << 20);
    g_object_unref(f);
    return b;
  });
  const Figure whole = measure([&] {
    ProtocolAnswer a = kestro::shell::serve_asset(scope, path, "bytes=0-");
    std::vector<uint8_t> body(a.file->length);
    for (uint64_t done = 0; done < body.size();) {
      const ssize_t n = ::pread(a.file->fd, body.data() + done, body.size() - done, static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<uint64_t>(n);
    }
    GBytes* bytes = g_bytes_new(body.data(), body.size());  // copied, as the answer was built
    GInputStream* m = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return m;
  });
  fs::remove_all(dir);

  std::printf("asset scheme, 512 MiB answered from byte 0 (file in the page cache)\n");
  std::printf("  %-34s %8.2f s %9.0f MiB/s  peak memory +%6.0f MiB\n", "streamed (this build)", streamed.seconds,
              static_cast<double>(streamed.bytes) / (1 << 20) / streamed.seconds, streamed.peak_growth_mib);
  std::printf("  %-34s %8.2f s %9.0f MiB/s  peak memory +%6.0f MiB\n", "reference: whole file in memory", whole.seconds,
              static_cast<double>(whole.bytes) / (1 << 20) / whole.seconds, whole.peak_growth_mib);
  std::printf("  ratio streamed/reference: time %.2f, peak memory growth %.3f\n", streamed.seconds / whole.seconds,
              streamed.peak_growth_mib / std::max(whole.peak_growth_mib, 1.0));
  return streamed.bytes == kSize && whole.bytes == kSize ? 0 : 1;
}
