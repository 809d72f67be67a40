/*
 * Runs external programs on an archive and turns what they print into C++ values that tests can
 * compare. Commands go through run_capture, which gathers the program's output into one string.
 * The Python readers print a single JSON object, which is parsed into ReadEntry items or a
 * ZipSummary. A reader that cannot open the archive prints an error that is not JSON, so the parse
 * fails and the caller gets default values plus a message on stderr.
 */
#pragma once
// Reads ZIP archives back with independent readers: Info-ZIP's `unzip -t` and Python's zipfile.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json.h"

namespace kestro::downloads {

struct ReadEntry {
  std::string name;
  std::string data;
  int compress_type = -1;
  std::string date_time;
  uint32_t mode = 0;
  int create_system = -1;
  uint64_t header_offset = 0;
};

// When popen fails, status is left untouched, so a caller that starts it at -1 still sees a
// failure. Otherwise it holds the raw pclose value, where zero means a clean exit.
inline std::string run_capture(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  if (status) *status = st;
  return out;
}

inline bool unzip_test_ok(const std::string& path) {
  int st = -1;
  run_capture("unzip -tqq '" + path + "' >/dev/null 2>&1", &st);
  return st == 0;
}

// The script is passed to the shell inside single quotes, so it must use double quotes only. Entry
// data travels as hex because JSON strings cannot carry arbitrary bytes.
inline const char* kPythonReader = R"PY(
import sys, json, zipfile
z = zipfile.ZipFile(sys.argv[1])
out = []
for i in z.infolist():
    out.append({"name": i.filename, "data": z.read(i).hex(), "compress_type": i.compress_type,
                "date_time": "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time, "mode": i.external_attr >> 16,
                "create_system": i.create_system, "header_offset": i.header_offset})
print(json.dumps({"entries": out, "bad": z.testzip()}))
)PY";

// Takes two digits per byte, so "616c" gives "al". An odd last digit is dropped.
inline std::string hex_to_bytes(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Every entry with its data; empty (and a test failure message on stderr) when unreadable.
inline std::vector<ReadEntry> read_zip_with_python(const std::string& path) {
  std::string out = run_capture("python3 -c '" + std::string(kPythonReader) + "' '" + path + "' 2>&1");
  std::vector<ReadEntry> entries;
  json j;
  try {
    j = json::parse(out);
  } catch (...) {
    std::fprintf(stderr, "zipfile could not read %s: %s\n", path.c_str(), out.c_str());
    return entries;
  }
  // A bad entry is only reported here; the entries are still returned.
  if (!j["bad"].is_null()) std::fprintf(stderr, "zipfile: bad entry %s\n", j["bad"].dump().c_str());
  for (const auto& e : j["entries"]) {
    ReadEntry r;
    r.name = e["name"];
    r.data = hex_to_bytes(e["data"].get<std::string>());
    r.compress_type = e["compress_type"];
    r.date_time = e["date_time"];
    r.mode = e["mode"];
    r.create_system = e["create_system"];
    r.header_offset = e["header_offset"];
    entries.push_back(std::move(r));
  }
  return entries;
}

struct ZipSummary {
  size_t count = 0;
  std::string last_name;
  bool testzip_ok = false;
};

inline ZipSummary python_zip_summary(const std::string& path) {
  const char* script = R"PY(
import sys, json, zipfile
z = zipfile.ZipFile(sys.argv[1])
l = z.infolist()
print(json.dumps({"count": len(l), "last": l[-1].filename if l else "", "ok": z.testzip() is None}))
)PY";
  std::string out = run_capture("python3 -c '" + std::string(script) + "' '" + path + "' 2>&1");
  ZipSummary s;
  try {
    json j = json::parse(out);
    s.count = j["count"];
    s.last_name = j["last"];
    // Set last, so it stays false when an earlier step throws.
    s.testzip_ok = j["ok"];
  } catch (...) {
    std::fprintf(stderr, "zipfile could not read %s: %s\n", path.c_str(), out.c_str());
  }
  return s;
}

}  // namespace kestro::downloads
