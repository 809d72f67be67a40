#pragma once
// The machine's load average (/proc/loadavg: 1, 5 and 15 minutes), read when a benchmark starts
// and printed with the reading at its end: the figures it prints are only comparable at like loads.
#include <cstdio>
#include <fstream>
#include <string>

namespace kestro::bench {

inline std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(f >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

class LoadAverageReport {
 public:
  LoadAverageReport() : start_(load_average()) {}
  LoadAverageReport(const LoadAverageReport&) = delete;
  LoadAverageReport& operator=(const LoadAverageReport&) = delete;
  ~LoadAverageReport() {
    std::printf("load average (1/5/15 min): at start %s, at end %s\n", start_.c_str(), load_average().c_str());
    std::fflush(stdout);
  }

 private:
  std::string start_;
};

}  // namespace kestro::bench
