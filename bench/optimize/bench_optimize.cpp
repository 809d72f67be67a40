// Optimises a batch of 12–24 megapixel photos three at a time, as the optimiser view does, and
// compares with the floor of any re-encoder (one djpeg decode + one cjpeg encode per photo) and
// with jpegoptim --max=Q, each photo at the quality the optimiser kept for it (the same pixels,
// so the same SSIM: both are printed).
//
//   bench_optimize [photos] [concurrency]     (or KESTRO_BENCH_PHOTOS; default 50 photos, 3 at a time)
//   KESTRO_BENCH_ROUND=N: photos per round of the three (default 15); KESTRO_BENCH_STAGES_ONLY=1: one
//   photo's stages alone.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "optimize/jpeg_codec.h"
#include "optimize/memory_pool.h"
#include "optimize/optimizer.h"
#include "optimize/similarity.h"
#include "../load_average.h"

namespace fs = std::filesystem;
using namespace kestro::optimize;
using Clock = std::chrono::steady_clock;

namespace {

struct Size {
  uint32_t w, h;
};
// 12, 16, 20 and 24 megapixels, landscape and portrait.
const Size kSizes[] = {{4000, 3000}, {4899, 3266}, {3648, 5472}, {6000, 4000}};

// A photo-like picture: soft shading, a few shapes with hard edges, fine texture and sensor
// noise, so that the SSIM search has real work to do.
std::vector<uint8_t> make_picture(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::minstd_rand rng(seed * 7919 + t);
      std::vector<double> sx(w);
      for (uint32_t x = 0; x < w; ++x) sx[x] = std::sin(x * 0.37 + seed);
      for (uint32_t y = t; y < h; y += threads) {
        const double fy = double(y) / h, sy = std::sin(y * 0.29);
        for (uint32_t x = 0; x < w; ++x) {
          const double fx = double(x) / w;
          double v = 120 + 70 * std::sin(fx * 5.0 + seed) * std::cos(fy * 3.0 + seed * 0.5);
          const bool disc = (fx - 0.55) * (fx - 0.55) + (fy - 0.45) * (fy - 0.45) < 0.03;
          const bool band = std::fmod(fx * 9 + fy * 3, 1.0) < 0.08;
          v += 10 * sx[x] * sy;              // fabric-like texture
          const int n = int(rng() % 3) - 1;  // sensor noise
          int r = int(v) + (disc ? 50 : 0) + n, g = int(v * 0.85 + 25 * fy) + n,
              b = int(190 - v * 0.4) + (band ? 40 : 0) + n;
          uint8_t* px = &rgb[(size_t(y) * w + x) * 3];
          px[0] = uint8_t(std::clamp(r, 0, 255));
          px[1] = uint8_t(std::clamp(g, 0, 255));
          px[2] = uint8_t(std::clamp(b, 0, 255));
        }
      }
    });
  }
  for (auto& t : pool) t.join();
  return rgb;
}

// Camera-like JPEG: quality 95, 4:2:0.
void write_camera_jpeg(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
  FILE* f = fopen(path.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < h) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(c.next_scanline) * w * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
}

// CPU time (user + system, seconds) of this process's threads, or of its ended children.
double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  const auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

// Runs job(i) for i in 0 … n-1 on `concurrency` threads; answers the wall time in seconds.
double run_parallel(size_t n, unsigned concurrency, const std::function<void(size_t)>& job) {
  std::atomic<size_t> next{0};
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < concurrency; ++t) {
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < n;) job(i);
    });
  }
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

uint64_t folder_bytes(const fs::path& dir) {
  uint64_t total = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

bool have(const char* program) {
  return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

void report(const char* name, size_t n, double seconds, uint64_t in_bytes, uint64_t out_bytes, double floor_seconds) {
  printf("%-28s %7.1f s  %7.1f photos/min  saved %7.1f MiB (%5.1f%%)", name, seconds, n / seconds * 60.0,
         (double(in_bytes) - double(out_bytes)) / 1048576.0, (1.0 - double(out_bytes) / double(in_bytes)) * 100.0);
  if (floor_seconds > 0) printf("  %5.2fx the floor", seconds / floor_seconds);
  printf("\n");
}

// One photo's stages, one at a time (best of three each, CPU time): what a search step and
// the floor's two halves cost here, so the ratio to the floor can be read against its parts.
// `steps` is the number of qualities the search tried per photo in the run.
void report_stages(const fs::path& file, int q, double steps) {
  std::ifstream f(file, std::ios::binary);
  const std::vector<uint8_t> input((std::istreambuf_iterator<char>(f)), {});
  // CPU time of all the process's threads (nothing else runs here meanwhile), so that the stages
  // do not depend on what else the machine's cores are doing.
  const auto best_of = [](const std::function<void()>& job) {
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
      const double t0 = cpu_seconds(RUSAGE_SELF);
      job();
      best = std::min(best, cpu_seconds(RUSAGE_SELF) - t0);
    }
    return best * 1000.0;
  };
  Picture picture;
  const double decode_ms = best_of([&] { picture = decode_jpeg_rgb(input); });
  const double grid_ms = best_of([&] { (void)luma_grid(picture); });
  std::vector<uint8_t> fast;
  const double encode_ms = best_of([&] { fast = encode_jpeg(picture, q, {}, std::nullopt); });
  const double decode_grid_ms = best_of([&] { (void)decode_luma_grid(fast); });
  const double step_ms = best_of([&] { (void)encode_and_decode_grid(picture, q, {}, std::nullopt, input.size()); });
  const double optimised_ms = best_of([&] { (void)transcode_jpeg(fast, {}, EntropyCoding::optimised); });
  const double progressive_ms = best_of([&] { (void)transcode_jpeg(fast, {}, EntropyCoding::progressive); });
  CompactChoice choice;
  const double compact_ms = best_of([&] { (void)compact_jpeg(fast, {}, &choice); });
  MeasuredQuantisation held;
  const double quantise_ms = best_of([&] { (void)quantise_and_decode_grid(picture, q, std::nullopt); });
  const double reused_ms =
      best_of([&] { held = quantise_and_decode_grid(picture, q, std::nullopt, std::move(held.coefficients)); });
  SamplePlanes planes;
  (void)quantise_and_decode_grid(picture, q, std::nullopt, {}, &planes);
  const double from_planes_ms = best_of(
      [&] { held = quantise_and_decode_grid(picture, q, std::nullopt, std::move(held.coefficients), &planes); });
  CompactChoice written_choice;
  const double write_ms = best_of([&] { (void)write_compact(held.coefficients, {}, &written_choice, input.size()); });
  printf("stages of one %ux%u photo at quality %d, CPU time of all threads (best of 3, ms):\n", picture.width,
         picture.height, q);
  printf("  decode to RGB %.0f, grey grid %.0f, encode %.0f, decode of a candidate to the grid %.0f\n", decode_ms,
         grid_ms, encode_ms, decode_grid_ms);
  printf("  search step, before: encode with its decode alongside %.0f (the two apart: %.0f)\n", step_ms,
         encode_ms + decode_grid_ms);
  printf(
      "  search step, now: quantise with the grid decoded from the blocks alongside %.0f (storage reused %.0f; and "
      "from the kept planes, as every step after the first: %.0f)\n",
      quantise_ms, reused_ms, from_planes_ms);
  printf(
      "  lossless rewrite: optimised alone %.0f, progressive alone %.0f, both (CPU %.0f); before: kept one read back "
      "and chosen from a sample (%s written) %.0f; now: written from its coefficients (%s) %.0f\n",
      optimised_ms, progressive_ms, optimised_ms + progressive_ms,
      choice.progressive && choice.optimised ? "both"
      : choice.progressive                   ? "progressive"
                                             : "optimised",
      compact_ms,
      written_choice.progressive && written_choice.optimised ? "both"
      : written_choice.progressive                           ? "progressive"
                                                             : "optimised",
      write_ms);
  const double floor_ms = decode_ms + encode_ms;
  printf("  floor (decode + encode) %.0f\n", floor_ms);
  // What the search itself lays down: every tried quality encoded in full and decoded in full.
  const double search_floor_ms = decode_ms + grid_ms + steps * (encode_ms + decode_grid_ms);
  printf(
      "  the search as laid down (decode + %.2f x (encode + full decode of the candidate)), CPU: %.0f = %.2fx the "
      "floor\n",
      steps, search_floor_ms, search_floor_ms / floor_ms);
  printf("  + the kept rewrite: %.0f = %.2fx the floor (CPU; with both rewrites: %.2fx)\n",
         search_floor_ms + compact_ms, (search_floor_ms + compact_ms) / floor_ms,
         (search_floor_ms + optimised_ms + progressive_ms) / floor_ms);
  const double now_ms = decode_ms + grid_ms + reused_ms + (steps - 1) * from_planes_ms + write_ms;
  printf(
      "  now (decode + quantise and measure + %.2f x the same from the planes + write the kept one), CPU: %.0f = %.2fx "
      "the floor\n\n",
      steps - 1, now_ms, now_ms / floor_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const kestro::bench::LoadAverageReport load_average;
  size_t photos = 50;
  if (const char* env = getenv("KESTRO_BENCH_PHOTOS")) photos = std::max(1, atoi(env));
  if (argc > 1) photos = std::max(1, atoi(argv[1]));
  unsigned concurrency = 3;
  if (argc > 2) concurrency = std::max(1, atoi(argv[2]));

  char tmpl[] = "/tmp/kestro-bench-optimize-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const fs::path in_dir = root / "entrada", ours = root / "otimizadas", floor_dir = root / "piso",
                 jo_dir = root / "jpegoptim";
  for (const auto& d : {in_dir, ours, floor_dir, jo_dir}) fs::create_directories(d);

  printf("encoder: %s; %zu photos of 12–24 MP, %u at a time, %u cores\n",
         encoder_is_mozjpeg() ? "mozjpeg" : "libjpeg-turbo", photos, concurrency, std::thread::hardware_concurrency());
  const auto g0 = Clock::now();
  std::vector<std::string> names;
  uint64_t pixels = 0;
  for (size_t i = 0; i < photos; ++i) {
    const Size s = kSizes[i % 4];
    const std::string name = "foto_" + std::to_string(i) + ".jpg";
    write_camera_jpeg((in_dir / name).string(), make_picture(s.w, s.h, uint32_t(i + 1)), s.w, s.h);
    names.push_back(name);
    pixels += uint64_t(s.w) * s.h;
  }
  const uint64_t in_bytes = folder_bytes(in_dir);
  if (getenv("KESTRO_BENCH_STAGES_ONLY")) {  // one photo's stages alone, at the usual kept quality
    report_stages(in_dir / names[photos > 3 ? 3 : 0], 78, 7.0);
    fs::remove_all(root);
    return 0;
  }
  printf("made the photos in %.1f s: %.1f MP on average, %.1f MiB in all\n\n",
         std::chrono::duration<double>(Clock::now() - g0).count(), double(pixels) / photos / 1e6, in_bytes / 1048576.0);

  // The optimiser, as the page runs it: mode "ssim" with the default bounds and target.
  std::atomic<int> encodes{0};
  std::atomic<int> rewrites_both{0}, rewrites_progressive{0}, rewrites_optimised{0};
  std::atomic<int> quality_sum{0};
  std::vector<int> quality(photos, 0);
  OptimizeObserver observer;
  observer.on_encode = [&](int) { ++encodes; };
  observer.on_compact = [&](const CompactChoice& c) {
    if (c.progressive && c.optimised)
      ++rewrites_both;
    else if (c.progressive)
      ++rewrites_progressive;
    else
      ++rewrites_optimised;
  };
  OptimizeOptions options;
  options.mode = "ssim";
  std::mutex mu;
  std::vector<std::string> failures;
  // The three run in turns over rounds of photos (ours, then the floor and jpegoptim at the qualities
  // ours kept in that round), so that the load other work puts on the machine falls on all three
  // alike; each total is the sum of its rounds. Between its rounds the optimiser's buffer pool stays
  // as it would between the photos of one batch.
  size_t round_size = 15;
  if (const char* env = getenv("KESTRO_BENCH_ROUND")) round_size = std::max(1, atoi(env));
  const bool with_floor = have("djpeg") && have("cjpeg"), with_jo = have("jpegoptim");
  double t_ours = 0, t_floor = 0, t_jo = 0;
  double cpu_ours = 0, cpu_floor = 0, cpu_jo = 0;  // the machine's other work does not count here
  std::vector<double> round_ratios;
  const PoolUser batch;
  for (size_t first = 0; first < photos; first += round_size) {
    const size_t n = std::min(round_size, photos - first);
    const double self0 = cpu_seconds(RUSAGE_SELF);
    const double ours_s = run_parallel(n, concurrency, [&](size_t k) {
      const size_t i = first + k;
      try {
        const auto r = optimize_blocking((in_dir / names[i]).string(), (ours / names[i]).string(), options,
                                         "bench-" + std::to_string(i), &observer);
        quality_sum += r.quality_used;
        quality[i] = r.quality_used;
      } catch (const std::exception& e) {
        std::lock_guard lock(mu);
        failures.push_back(names[i] + ": " + e.what());
      }
    });
    const double self1 = cpu_seconds(RUSAGE_SELF), children0 = cpu_seconds(RUSAGE_CHILDREN);
    cpu_ours += self1 - self0;
    double floor_s = 0;
    if (with_floor) {
      floor_s = run_parallel(n, concurrency, [&](size_t k) {
        const size_t i = first + k;
        const std::string cmd = "djpeg -ppm '" + (in_dir / names[i]).string() + "' | cjpeg -quality " +
                                std::to_string(quality[i]) + " > '" + (floor_dir / names[i]).string() + "'";
        if (system(cmd.c_str()) != 0) fprintf(stderr, "djpeg/cjpeg failed on %s\n", names[i].c_str());
      });
    }
    const double children1 = cpu_seconds(RUSAGE_CHILDREN);
    cpu_floor += children1 - children0;
    if (with_jo) {
      t_jo += run_parallel(n, concurrency, [&](size_t k) {
        const size_t i = first + k;
        const std::string cmd = "jpegoptim -q --max=" + std::to_string(quality[i]) + " --dest='" + jo_dir.string() +
                                "' '" + (in_dir / names[i]).string() + "' >/dev/null 2>&1";
        if (system(cmd.c_str()) != 0) fprintf(stderr, "jpegoptim failed on %s\n", names[i].c_str());
      });
    }
    cpu_jo += cpu_seconds(RUSAGE_CHILDREN) - children1;
    t_ours += ours_s;
    t_floor += floor_s;
    if (floor_s > 0) round_ratios.push_back(ours_s / floor_s);
  }
  for (const auto& f : failures) printf("failed: %s\n", f.c_str());
  const int q = int(std::lround(double(quality_sum) / double(photos)));
  if (with_floor) {
    printf(
        "CPU time (user + system): optimize_image %.1f s, djpeg | cjpeg %.1f s, jpegoptim %.1f s; optimize_image / "
        "floor %.2f, jpegoptim / floor %.2f\n",
        cpu_ours, cpu_floor, cpu_jo, cpu_ours / cpu_floor, cpu_jo / cpu_floor);
  }
  if (!round_ratios.empty()) {
    printf("optimize_image / floor by round of %zu photos:", round_size);
    for (double r : round_ratios) printf(" %.2f", r);
    printf("\n");
  }

  // Mean SSIM of a folder's photos against the inputs, as the optimiser measures it.
  const auto mean_ssim = [&](const fs::path& dir) {
    std::vector<double> each(photos, 0.0);
    run_parallel(photos, std::thread::hardware_concurrency(), [&](size_t i) {
      const auto read = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
      };
      const auto a = read(in_dir / names[i]), b = read(dir / names[i]);
      if (a.empty() || b.empty()) return;
      const LumaGrid ga = decode_luma_grid(a), gb = decode_luma_grid(b);
      each[i] = ssim_8x8(ga.pixels.data(), gb.pixels.data(), ga.width, ga.height);
    });
    double sum = 0;
    for (double v : each) sum += v;
    return sum / double(photos);
  };

  {
    const size_t largest = photos > 3 ? 3 : 0;  // 24 MP from the fourth photo on
    report_stages(in_dir / names[largest], quality[largest] > 0 ? quality[largest] : 80,
                  double(encodes) / double(photos));
  }
  report("optimize_image (ssim 0.99)", photos, t_ours, in_bytes, folder_bytes(ours), t_floor);
  if (t_floor > 0) report("djpeg | cjpeg -quality Q", photos, t_floor, in_bytes, folder_bytes(floor_dir), 0);
  if (t_jo > 0) report("jpegoptim --max=Q", photos, t_jo, in_bytes, folder_bytes(jo_dir), t_floor);
  printf("\n(Q: the quality the optimiser kept for each photo)\n");
  if (t_jo > 0) {
    const uint64_t ours_bytes = folder_bytes(ours), jo_bytes = folder_bytes(jo_dir);
    printf("mean SSIM: optimize_image %.5f, jpegoptim %.5f\n", mean_ssim(ours), mean_ssim(jo_dir));
    printf("bytes optimize_image / jpegoptim: %.3f  goal <= 1 -> %s\n", double(ours_bytes) / double(jo_bytes),
           ours_bytes <= jo_bytes ? "met" : "not met");
  }
  printf("\nencodes per photo: %.2f (search: the upper quality, then at most six bisection steps)\n",
         double(encodes) / double(photos));
  printf("lossless rewrites written in full: progressive only %d, optimised baseline only %d, both %d\n",
         int(rewrites_progressive), int(rewrites_optimised), int(rewrites_both));
  printf("average quality kept: %d\n", q);
  if (t_floor > 0)
    printf("time optimize_image / floor: %.2f  goal <= 3 -> %s\n", t_ours / t_floor,
           t_ours <= 3 * t_floor ? "met" : "not met");

  fs::remove_all(root);
  return failures.empty() ? 0 : 1;
}
