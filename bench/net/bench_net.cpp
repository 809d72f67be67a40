// download_photos_zip against a loopback HTTPS server, beside curl fetching the same files three
// at a time (the download side alone) and curl followed by `zip -0` (the whole job). Prints
// throughput and peak memory of each; the two sides take turns going first.
//
//   bench_net                        photos of 8, 32 and 256 MiB
//   bench_net <count> <MiB per photo> one case
//
// The server runs in a child process so the client's peak memory is its own.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/test_pki.h"
#include "fixtures/test_server.h"
#include "downloads/download_client.h"
#include "downloads/downloads.h"
#include "../load_average.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* kHost = "fotos.kestrolumivarda.app";

// The key includes its colon, as in "VmRSS:". atol skips the blanks after it and stops before the
// unit, so "VmRSS:   12345 kB" gives 12345. A missing key or unreadable file gives 0.
long status_kib(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// Starts the peak (VmHWM) over from the current resident size.
void reset_peak() {
  // The temporary stream is flushed and closed at the end of this statement, so the reset is done
  // when the function returns.
  std::ofstream("/proc/self/clear_refs") << "5";
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// GNU time puts a line of text before the figure when the command fails, so only lines that begin
// with a digit count and the last one wins. Without the file the answer is 0.
long kib_in(const std::string& file) {
  long v = 0;
  std::ifstream f(file);
  std::string line;
  while (std::getline(f, line))
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) v = std::atol(line.c_str());
  return v;
}

// Forks the server and returns once it is ready. The child sends one byte through the pipe after
// building the server and adding the route, and the parent blocks on that byte, so no request is
// made too early. The caller must kill and reap the returned process.
pid_t start_server(uint16_t port, uint64_t size) {
  int ready[2];
  if (pipe(ready) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    kestro::testing::TestServer srv(kestro::testing::TestServer::Scheme::Https, port);
    // One body of the given size answers every photo number. The handlers share it through the
    // pointer, so requests in parallel do not copy it.
    auto body = std::make_shared<std::string>(kestro::testing::generated_body(size));
    srv.get(R"(/p/\d+\.jpg)", [body](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body->size(), "image/jpeg", [body](size_t off, size_t len, httplib::DataSink& sink) {
        // Hands over at most 1 MiB per call; httplib calls again with a higher offset until the
        // announced length is sent.
        return sink.write(body->data() + off, std::min<size_t>(len, 1 << 20));
      });
    });
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    // Keeps srv alive in this process until the SIGTERM at the end of run_case.
    pause();
    _exit(0);
  }
  // The parent has to drop its write end before reading. If the child dies early, read then
  // returns 0 and the benchmark exits; with this end open it would wait forever.
  close(ready[1]);
  char c;
  if (read(ready[0], &c, 1) != 1) std::exit(1);
  close(ready[0]);
  return pid;
}

// Times in seconds and memory in KiB for one run of both sides. A peak of 0 also stands for "not
// measured".
struct Figures {
  double ours_s = 0, curl_s = 0, zip_s = 0;
  long ours_peak_kib = 0, ours_start_kib = 0, curl_peak_kib = 0, zip_peak_kib = 0;
  bool ref_failed = false;
};

// Starts a server, runs both sides twice against it, prints the figures and clears everything
// away. The size is in bytes.
void run_case(int count, uint64_t size, const kestro::testing::TestPki& pki) {
  const uint16_t port = kestro::testing::unused_port();
  const pid_t server = start_server(port, size);
  const fs::path work = fs::temp_directory_path() / ("kestro-bench-net-" + std::to_string(getpid()));
  fs::create_directories(work);
  // Throughput uses decimal megabytes while the sizes are in MiB: 60 photos of 8 MiB are 503 MB.
  const double total_mb = static_cast<double>(size) * count / 1e6;

  std::vector<kestro::downloads::ZipEntry> files;
  std::string curl_config;
  for (int i = 0; i < count; ++i) {
    std::string url = "https://" + std::string(kHost) + ":" + std::to_string(port) + "/p/" + std::to_string(i) + ".jpg";
    files.push_back({url, "foto_" + std::to_string(i) + ".jpg"});
    curl_config += "url = \"" + url + "\"\noutput = \"" +
                   (work / "curl" / ("foto_" + std::to_string(i) + ".jpg")).string() + "\"\n";
  }
  // The stream closes at the end of the statement, so the file is complete before curl reads it.
  std::ofstream(work / "curl.cfg") << curl_config;

  kestro::downloads::DownloadSettings s;
  s.extra_ca_file = pki.ca_file();
  // In the host:port:address form of curl, which is why the same string serves --resolve below.
  s.resolve = {std::string(kHost) + ":" + std::to_string(port) + ":127.0.0.1"};
  // Must stay alive until the last run, as the calls to download_photos_zip take no settings of
  // their own.
  kestro::downloads::ScopedDownloadSettings scope(s);

  auto ours = [&](Figures& f) {
    // The peak is reset and the starting size read before the clock starts, so neither an earlier
    // run's peak nor this bookkeeping enters the figures.
    reset_peak();
    f.ours_start_kib = status_kib("VmRSS:");
    auto t0 = Clock::now();
    kestro::downloads::download_photos_zip(files, (work / "ours.zip").string(), nullptr);
    f.ours_s = seconds_since(t0);
    f.ours_peak_kib = status_kib("VmHWM:");
    fs::remove(work / "ours.zip");
  };
  // GNU time reports each tool's own peak (a fork of this process would count our pages).
  const bool have_time = fs::exists("/usr/bin/time");
  const std::string curl_mem = (work / "curl.mem").string(), zip_mem = (work / "zip.mem").string();
  auto reference = [&](Figures& f) {
    fs::remove_all(work / "curl");
    fs::create_directories(work / "curl");
    // --fail turns an HTTP error into a non-zero status, which ref_failed then picks up; otherwise
    // an error page would count as a photo.
    const std::string curl_cmd = (have_time ? "/usr/bin/time -f %M -o '" + curl_mem + "' " : std::string()) +
                                 "curl -sS --no-progress-meter --fail --parallel --parallel-max 3 --cacert '" +
                                 pki.ca_file() + "' --resolve '" + s.resolve[0] + "' -K '" +
                                 (work / "curl.cfg").string() + "'";
    // Run from inside the folder so the archive holds plain names; -0 stores without compressing.
    const std::string zip_cmd = "cd '" + (work / "curl").string() + "' && " +
                                (have_time ? "/usr/bin/time -f %M -o '" + zip_mem + "' " : std::string()) +
                                "zip -0 -q -r '" + (work / "ref.zip").string() + "' .";
    auto t1 = Clock::now();
    const int rc1 = std::system(curl_cmd.c_str());
    f.curl_s = seconds_since(t1);
    auto t2 = Clock::now();
    const int rc2 = std::system(zip_cmd.c_str());
    f.zip_s = seconds_since(t2);
    f.ref_failed = rc1 != 0 || rc2 != 0;
    f.curl_peak_kib = kib_in(curl_mem);
    f.zip_peak_kib = kib_in(zip_mem);
    fs::remove_all(work / "curl");
    fs::remove(work / "ref.zip");
  };

  std::printf("\n%d photos x %llu MiB (%.0f MB)\n", count, static_cast<unsigned long long>(size >> 20), total_mb);
  // Two runs, so each side goes first once and any gain from going second is shared.
  std::vector<Figures> runs(2);
  for (size_t r = 0; r < runs.size(); ++r) {
    if (r % 2 == 0) {
      ours(runs[r]);
      reference(runs[r]);
    } else {
      reference(runs[r]);
      ours(runs[r]);
    }
    const Figures& f = runs[r];
    std::printf(
        "  run %zu (%s first): download_photos_zip %.2f s %.1f MB/s peak RSS %.1f MiB | curl x3 %.2f s %.1f MB/s | + "
        "zip -0 %.2f s%s\n",
        r + 1, r % 2 == 0 ? "ours" : "reference", f.ours_s, total_mb / f.ours_s, f.ours_peak_kib / 1024.0, f.curl_s,
        total_mb / f.curl_s, f.zip_s, f.ref_failed ? " (a reference step failed)" : "");
    std::fflush(stdout);
  }
  double ours_s = 0, curl_s = 0, zip_s = 0;
  long peak = 0, start = 0, curl_peak = 0, zip_peak = 0;
  for (const auto& f : runs) {
    // Times are averaged, while memory keeps the worst run, as the goal is an upper limit.
    ours_s += f.ours_s / runs.size();
    curl_s += f.curl_s / runs.size();
    zip_s += f.zip_s / runs.size();
    peak = std::max(peak, f.ours_peak_kib);
    start = std::max(start, f.ours_start_kib);
    curl_peak = std::max(curl_peak, f.curl_peak_kib);
    zip_peak = std::max(zip_peak, f.zip_peak_kib);
  }
  // The comparison is strict: 65535 KiB meets the goal, 65536 does not.
  std::printf("  download_photos_zip : %.1f MB/s, peak RSS %.1f MiB (%.1f MiB at the start)  goal < 64 MiB -> %s\n",
              total_mb / ours_s, peak / 1024.0, start / 1024.0, peak < 64 * 1024 ? "met" : "not met");
  std::printf("  curl x3 (download)  : %.1f MB/s, peak RSS %s\n", total_mb / curl_s,
              have_time ? (std::to_string(curl_peak / 1024) + " MiB").c_str() : "not measured (no /usr/bin/time)");
  // The two tools run one after the other, so their times add up but the peak is the larger one,
  // not the sum.
  std::printf("  curl x3 + zip -0    : %.1f MB/s, peak RSS %s\n", total_mb / (curl_s + zip_s),
              have_time ? (std::to_string(std::max(curl_peak, zip_peak) / 1024) + " MiB").c_str() : "not measured");
  // For equal data the throughput ratio is the inverse of the times: curl 2.0 s against ours 2.2 s
  // is 0.91 and meets the goal.
  std::printf("  ratio ours (download + archive) / curl download alone: %.2f  goal >= 0.9 -> %s\n", curl_s / ours_s,
              curl_s / ours_s >= 0.9 ? "met" : "not met");
  std::printf("  ratio ours / curl + zip -0: %.2f\n", (curl_s + zip_s) / ours_s);
  std::fflush(stdout);

  kill(server, SIGTERM);
  // Reaps the server, so its copy of the body is gone from memory before the next case starts.
  waitpid(server, nullptr, 0);
  std::error_code ec;
  // With an error code, a failed clean-up does not throw and the remaining cases still run.
  fs::remove_all(work, ec);
}

}  // namespace

int main(int argc, char** argv) {
  const kestro::bench::LoadAverageReport load_average;
  const auto& pki = kestro::testing::TestPki::shared();  // files made before any fork
  std::printf("bench_net: download_photos_zip from a loopback HTTPS server, beside curl (three at a time)\n");
  // Both arguments are needed for a single case; with one alone the three standard cases run.
  if (argc > 2) {
    // The shift turns MiB into bytes: 8 becomes 8388608.
    run_case(std::max(1, std::atoi(argv[1])), std::strtoull(argv[2], nullptr, 10) << 20, pki);
    return 0;
  }
  // Fewer photos as they grow, so the totals stay within 480 to 768 MiB.
  run_case(60, 8ull << 20, pki);
  run_case(16, 32ull << 20, pki);
  run_case(3, 256ull << 20, pki);
  return 0;
}
