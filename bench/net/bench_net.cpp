// download_photos_zip against a loopback HTTPS server, beside curl fetching the same files three
// at a time followed by `zip -0`. Prints throughput and peak memory of each.
//
//   bench_net [count=200] [MiB per photo=8]
//
// The server runs in a child process so the client's peak memory is its own.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/test_pki.h"
#include "fixtures/test_server.h"
#include "downloads/download_client.h"
#include "downloads/downloads.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* kHost = "fotos.kestrolumivarda.app";

long status_kib(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const uint64_t size = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 8) << 20;
  const auto& pki = kestro::testing::TestPki::shared();  // files made before the fork
  const uint16_t port = kestro::testing::unused_port();

  int ready[2];
  if (pipe(ready) != 0) return 1;
  pid_t server_pid = fork();
  if (server_pid == 0) {
    close(ready[0]);
    kestro::testing::TestServer srv(kestro::testing::TestServer::Scheme::Https, port);
    auto body = std::make_shared<std::string>(kestro::testing::generated_body(size));
    srv.get(R"(/p/\d+\.jpg)", [body](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body->size(), "image/jpeg", [body](size_t off, size_t len, httplib::DataSink& sink) {
        return sink.write(body->data() + off, std::min<size_t>(len, 1 << 20));
      });
    });
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c;
  if (read(ready[0], &c, 1) != 1) return 1;

  const fs::path work = fs::temp_directory_path() / ("kestro-bench-net-" + std::to_string(getpid()));
  fs::create_directories(work);
  const double total_mb = static_cast<double>(size) * count / 1e6;

  std::vector<kestro::net::ZipEntry> files;
  std::string curl_config;
  for (int i = 0; i < count; ++i) {
    std::string url = "https://" + std::string(kHost) + ":" + std::to_string(port) + "/p/" + std::to_string(i) + ".jpg";
    files.push_back({url, "foto_" + std::to_string(i) + ".jpg"});
    curl_config += "url = \"" + url + "\"\noutput = \"" + (work / "curl" / ("foto_" + std::to_string(i) + ".jpg")).string() + "\"\n";
  }

  // Ours.
  {
    kestro::net::DownloadSettings s;
    s.extra_ca_file = pki.ca_file();
    s.resolve = {std::string(kHost) + ":" + std::to_string(port) + ":127.0.0.1"};
    kestro::net::ScopedDownloadSettings scope(s);
    const long rss_before = status_kib("VmRSS:");
    auto t0 = Clock::now();
    uint64_t bytes = kestro::net::download_photos_zip(files, (work / "ours.zip").string(), nullptr);
    const double secs = seconds_since(t0);
    const long hwm = status_kib("VmHWM:");
    std::printf("download_photos_zip   %d x %llu MiB: %.2f s, %.1f MB/s, peak RSS %.1f MiB (%.1f MiB above start), archive %.1f MB\n",
                count, static_cast<unsigned long long>(size >> 20), secs, bytes / 1e6 / secs, hwm / 1024.0,
                (hwm - rss_before) / 1024.0, fs::file_size(work / "ours.zip") / 1e6);
    std::fflush(stdout);
    fs::remove(work / "ours.zip");
    // Reference.
    fs::create_directories(work / "curl");
    std::ofstream(work / "curl.cfg") << curl_config;
    // GNU time reports each tool's own peak (a fork of this process would count our pages).
    const bool have_time = fs::exists("/usr/bin/time");
    const std::string curl_mem = (work / "curl.mem").string(), zip_mem = (work / "zip.mem").string();
    const std::string curl_cmd = (have_time ? "/usr/bin/time -f %M -o '" + curl_mem + "' " : std::string()) +
                                 "curl -sS --no-progress-meter --fail --parallel --parallel-max 3 --cacert '" + pki.ca_file() +
                                 "' --resolve '" + s.resolve[0] + "' -K '" + (work / "curl.cfg").string() + "'";
    const std::string zip_cmd = "cd '" + (work / "curl").string() + "' && " +
                                (have_time ? "/usr/bin/time -f %M -o '" + zip_mem + "' " : std::string()) + "zip -0 -q -r '" + (work / "ref.zip").string() + "' .";
    auto t1 = Clock::now();
    int rc1 = std::system(curl_cmd.c_str());
    const double curl_secs = seconds_since(t1);
    int rc2 = std::system(zip_cmd.c_str());
    const double ref_secs = seconds_since(t1);
    auto kib_in = [](const std::string& file) {
      long v = 0;
      std::ifstream f(file);
      std::string line;
      while (std::getline(f, line))
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) v = std::atol(line.c_str());
      return v;
    };
    const long ref_peak = std::max(kib_in(curl_mem), kib_in(zip_mem));
    std::printf("curl x3 + zip -0       %d x %llu MiB: %.2f s (curl %.2f s), %.1f MB/s, peak RSS %s%s\n", count,
                static_cast<unsigned long long>(size >> 20), ref_secs, curl_secs, total_mb / ref_secs,
                have_time ? (std::to_string(ref_peak / 1024) + " MiB (curl " + std::to_string(kib_in(curl_mem) / 1024) +
                             ", zip " + std::to_string(kib_in(zip_mem) / 1024) + ")").c_str()
                          : "not measured (no /usr/bin/time)",
                (rc1 || rc2) ? " (a reference step failed)" : "");
    std::printf("ratio (ours / reference MB/s): %.2f\n", (bytes / 1e6 / secs) / (total_mb / ref_secs));
  }

  kill(server_pid, SIGTERM);
  waitpid(server_pid, nullptr, 0);
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
