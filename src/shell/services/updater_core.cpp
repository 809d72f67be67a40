/*
 * Takes an application from one release to the next: it finds the release, fetches it, proves who
 * signed it and puts it in place of the installed folder. The usual order is check, which returns
 * an UpdateInfo only for a higher version, then download, which returns a verified temporary file,
 * then install, which verifies again, unpacks beside the application and swaps the folders.
 * Version parsing and minisign parsing serve these steps and reject malformed input by nullopt or
 * by throwing UpdateError. current_image and start_detached give what a restart needs: the
 * program's place, its arguments and a new process. The config hook is process-wide state guarded
 * by a mutex.
 */
#include "shell/services/updater_core.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include "base/build_settings.h"
#include "base/text_utils.h"
#include "http/http_client.h"

// posix_spawn takes the environment as an argument; start_detached passes this one so that the new
// process gets the same variables.
extern char** environ;

namespace kestro::shell::services::update {
namespace fs = std::filesystem;

// ------------------------------------------------------------------------------------------
// Versions

namespace {

bool all_digits(std::string_view s) {
  // Without this test an empty string would pass as a number, since the loop below would find
  // nothing wrong with it.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<uint64_t> number(std::string_view s) {
  // A leading zero is refused unless the number is just "0". The limit of 18 digits keeps the
  // result below 10^18, so the multiplication in the loop cannot overflow 64 bits.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 18) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<uint64_t>(c - '0');
  return v;
}

// Returns at least one element and keeps empty ones: "" gives {""} and "1..2" gives {"1", "",
// "2"}, which lets callers detect missing parts. The views point into s, so its storage must
// outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

}  // namespace

// Cuts the text from the back: build metadata, then the pre-release, then the three core numbers.
// "v1.2.3-rc.1+b5" loses its "v", has "b5" checked and dropped, stores {"rc", "1"} in pre and
// leaves "1.2.3" for the core.
std::optional<SemVer> SemVer::parse(std::string_view t) {
  if (!t.empty() && (t[0] == 'v' || t[0] == 'V')) t.remove_prefix(1);
  // The plus must be handled before the dash, because build metadata may hold dashes: in
  // "1.0.0+a-b" a search for the dash first would take "b" for a pre-release.
  const size_t plus = t.find('+');
  if (plus != std::string_view::npos) {
    for (auto id : split(t.substr(plus + 1), '.'))
      if (id.empty()) return std::nullopt;
    t = t.substr(0, plus);
  }
  SemVer v;
  const size_t dash = t.find('-');
  if (dash != std::string_view::npos) {
    for (auto id : split(t.substr(dash + 1), '.')) {
      if (id.empty()) return std::nullopt;
      for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return std::nullopt;
      // Leading zeros are refused only in purely numeric identifiers: "rc.01" fails, while "rc.0"
      // and "rc.0a" pass.
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre.emplace_back(id);
    }
    t = t.substr(0, dash);
  }
  auto core = split(t, '.');
  if (core.size() != 3) return std::nullopt;
  auto a = number(core[0]), b = number(core[1]), c = number(core[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

// Returns -1, 0 or 1. Build metadata plays no part, since parse does not keep it, so "1.2.0+a" and
// "1.2.0+b" compare equal.
int SemVer::compare(const SemVer& o) const {
  if (major != o.major) return major < o.major ? -1 : 1;
  if (minor != o.minor) return minor < o.minor ? -1 : 1;
  if (patch != o.patch) return patch < o.patch ? -1 : 1;
  // A release ranks above its own pre-releases: 1.0.0 against 1.0.0-rc gives 1. Two versions
  // without a pre-release are equal here.
  if (pre.empty() || o.pre.empty()) return pre.empty() == o.pre.empty() ? 0 : (pre.empty() ? 1 : -1);
  for (size_t i = 0; i < pre.size() && i < o.pre.size(); ++i) {
    const bool na = all_digits(pre[i]), nb = all_digits(o.pre[i]);
    // Numeric identifiers are compared by value, so rc.2 ranks below rc.10; compared as text the
    // order would be reversed.
    if (na && nb) {
      const auto x = std::stoull(pre[i]), y = std::stoull(o.pre[i]);
      if (x != y) return x < y ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (pre[i] != o.pre[i]) {
      return pre[i] < o.pre[i] ? -1 : 1;
    }
  }
  if (pre.size() == o.pre.size()) return 0;
  // All shared identifiers were equal, so the longer list wins: alpha ranks below alpha.1.
  return pre.size() < o.pre.size() ? -1 : 1;
}

// Equal versions give false, so a release is not offered over itself. An unreadable version on
// either side throws instead of counting as old or new.
bool is_newer(std::string_view remote, std::string_view current) {
  auto r = SemVer::parse(remote);
  if (!r) throw UpdateError("invalid version in the update feed: " + std::string(remote));
  auto c = SemVer::parse(current);
  if (!c) throw UpdateError("invalid current version: " + std::string(current));
  return r->compare(*c) > 0;
}

// ------------------------------------------------------------------------------------------
// minisign

namespace {

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// The file's text, whether given as is or as the Base64 of the text.
std::string file_text(std::string_view given, const char* what) {
  // Trimming first lets the prefix test below succeed even when the pasted text starts with blank
  // lines.
  const std::string t = trim(given);
  if (t.rfind("untrusted comment:", 0) == 0) return t;
  std::string compact;
  // Whitespace inside the text is dropped before decoding, so Base64 wrapped over several lines
  // gives the same bytes as one long line.
  for (char c : t)
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  auto raw = base::base64_decode_strict(compact);
  if (!raw) throw UpdateError(std::string("invalid ") + what + ": not Base64");
  return std::string(raw->begin(), raw->end());
}

// Accepts both LF and CRLF endings. Blank lines at the end are dropped because parse_signature
// counts lines exactly; blank lines in the middle stay and so still make that count fail.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (auto l : split(text, '\n')) {
    std::string line(l);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

// The exact size is a rule the callers lean on: they copy from fixed offsets in the result without
// testing its length again.
std::vector<uint8_t> b64_line(const std::string& line, size_t size, const char* what) {
  auto raw = base::base64_decode_strict(trim(line));
  if (!raw || raw->size() != size) throw UpdateError(std::string("invalid ") + what);
  return *raw;
}

void sodium_ready() {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is an
  // error and calling this before each verification is fine.
  if (sodium_init() < 0) throw UpdateError("the signature library could not start");
}

}  // namespace

MinisignKey parse_public_key(std::string_view text) {
  const auto lines = lines_of(file_text(text, "public key"));
  if (lines.size() < 2 || lines[0].rfind("untrusted comment:", 0) != 0) throw UpdateError("invalid public key");
  // The 42 bytes are a 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 key, hence the
  // offsets 2 and 10 in the copies below.
  const auto raw = b64_line(lines[1], 42, "public key");
  if (raw[0] != 'E' || raw[1] != 'd') throw UpdateError("invalid public key: unsupported algorithm");
  MinisignKey k;
  std::memcpy(k.key_id.data(), raw.data() + 2, 8);
  std::memcpy(k.public_key.data(), raw.data() + 10, 32);
  return k;
}

MinisignSignature parse_signature(std::string_view text) {
  const auto lines = lines_of(file_text(text, "signature"));
  // Four lines are required: comment, signature, trusted comment, global signature. The prefix of
  // the third includes its trailing space, which the substr below removes along with the words.
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0 || lines[2].rfind("trusted comment: ", 0) != 0)
    throw UpdateError("invalid signature");
  // Laid out like the key, but with a 64-byte signature after the tag and id: 2 + 8 + 64 = 74.
  const auto raw = b64_line(lines[1], 74, "signature");
  MinisignSignature s;
  // The tag tells what was signed: "Ed" means the file's bytes themselves, "ED" means their
  // BLAKE2b hash. verify_descriptor picks its path by this flag, and the wrong one would make a
  // good signature fail.
  if (raw[0] == 'E' && raw[1] == 'd')
    s.prehashed = false;
  else if (raw[0] == 'E' && raw[1] == 'D')
    s.prehashed = true;
  else
    throw UpdateError("invalid signature: unsupported algorithm");
  std::memcpy(s.key_id.data(), raw.data() + 2, 8);
  std::memcpy(s.signature.data(), raw.data() + 10, 64);
  // The comment is kept byte for byte, without trimming, because the global signature covers
  // exactly these bytes.
  s.trusted_comment = lines[2].substr(std::strlen("trusted comment: "));
  const auto global = b64_line(lines[3], 64, "signature");
  std::memcpy(s.global_signature.data(), global.data(), 64);
  return s;
}

namespace {

// Owns a descriptor and closes it at the end of the scope, also when an exception passes. Copying
// is disabled because two owners would close the same number twice. A negative value is allowed,
// so a failed open can be wrapped first and tested afterwards.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to size bytes; 0 at the end of the file; throws on a read error.
size_t read_some(int fd, char* out, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, out, size);
    if (n >= 0) return static_cast<size_t>(n);
    // A read interrupted by a signal is simply tried again; other errors throw, so a return of 0
    // can only mean the end of the file.
    if (errno != EINTR) throw UpdateError("unable to read the update package");
  }
}

// Verifies the bytes read from fd, from its current offset to its end.
void verify_descriptor(int fd, const MinisignSignature& sig, const MinisignKey& key) {
  sodium_ready();
  // Comparing ids first gives a clear message for a mismatched key. A matching id proves nothing
  // by itself; the signature checks below decide.
  if (sig.key_id != key.key_id) throw UpdateError("the signature was made with another key");
  int ok = -1;
  std::vector<char> buf(1 << 20);
  // Hashing works through the file in 1 MiB pieces, so memory use does not grow with the package.
  // On return the offset stands at the end of the file, and a caller that wants to read the
  // content must rewind.
  if (sig.prehashed) {
    crypto_generichash_state st;
    // No key and the longest digest, 64 bytes: this has to match the hash minisign signs, or no
    // prehashed signature would verify.
    crypto_generichash_init(&st, nullptr, 0, crypto_generichash_BYTES_MAX);
    while (const size_t n = read_some(fd, buf.data(), buf.size()))
      crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(buf.data()), n);
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&st, digest, sizeof digest);
    ok = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.public_key.data());
  } else {
    // Without prehashing the detached verification needs the whole message at once, so the entire
    // file is held in memory.
    std::string all;
    while (const size_t n = read_some(fd, buf.data(), buf.size())) all.append(buf.data(), n);
    ok = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(all.data()),
                                     all.size(), key.public_key.data());
  }
  if (ok != 0) throw UpdateError("signature verification failed");
  // The global signature is made over the 64 signature bytes followed by the trusted comment. This
  // ties the comment to this one signature, so it cannot be moved to another file's.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.public_key.data()) != 0)
    throw UpdateError("signature verification failed: the trusted comment was altered");
}

// Opens a package file for reading: a regular file, never through a link.
int open_package(const fs::path& file, struct stat* st) {
  // O_NONBLOCK keeps the open from hanging when the path is a FIFO with no writer; the type test
  // below then turns it away. O_NOFOLLOW concerns only the last path component.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw UpdateError("unable to read the update package");
  // The type is read from the descriptor, not the path, so it describes the file actually opened.
  // On success the caller owns the descriptor, and st also gives it the size.
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    throw UpdateError("unable to read the update package");
  }
  return fd;
}

}  // namespace

void verify_file(const fs::path& file, const MinisignSignature& sig, const MinisignKey& key) {
  struct stat st {};
  const Fd in(open_package(file, &st));
  verify_descriptor(in.fd, sig, key);
}

// ------------------------------------------------------------------------------------------
// Feed and download

namespace {

std::shared_ptr<http::HttpClient> client_for(const UpdaterConfig& cfg, bool download) {
  http::ClientOptions o;
  o.connect_timeout = std::chrono::seconds(20);
  // A large package may rightly take long, so a download is limited by silence on the line and not
  // by its whole duration. Feed requests get the configured total limit instead.
  if (download)
    o.idle_timeout = std::chrono::seconds(60);
  else
    o.total_timeout = cfg.timeout;
  o.extra_ca_file = cfg.extra_ca_file;
  o.user_agent = "kestro-uploader/" + cfg.current_version;
  return http::HttpClient::create(o);
}

const http::RedirectPolicy kFollowUpTo10 = [](const std::vector<std::string>& visited,
                                              const std::string&) -> std::optional<std::string> {
  if (visited.size() > 10) return std::string("too many redirects");
  return std::nullopt;
};

std::string text_field(const json& obj, const char* key) {
  // The tests run in this order because operator[] on a const object requires the key to exist. A
  // missing key, a wrong type and an empty text all give an empty string, so callers need a single
  // test.
  if (obj.is_object() && obj.contains(key) && obj[key].is_string()) return obj[key].get<std::string>();
  return {};
}

}  // namespace

// Returns nullopt when there is nothing to install. A failed request, a bad status or unusable
// JSON moves on to the next endpoint, and only the last such error is reported. A feed with a
// malformed version or no package for the target throws at once, without asking the others.
std::optional<UpdateInfo> check(const UpdaterConfig& cfg) {
  if (cfg.endpoints.empty()) throw UpdateError("the updater has no endpoints configured");
  auto client = client_for(cfg, false);
  std::string last_error;
  for (const auto& url : cfg.endpoints) {
    http::Request req = http::Request::get(url);
    req.headers.emplace_back("Accept", "application/json");
    req.max_body = 4 << 20;
    auto res = client->send_following(req, kFollowUpTo10);
    if (!res.ok()) {
      last_error = res.error->joined();
      continue;
    }
    if (res.response.status == 204) return std::nullopt;  // the server says: nothing new
    if (res.response.status < 200 || res.response.status > 299) {
      last_error = "the update feed answered with status " + std::to_string(res.response.status);
      continue;
    }
    // With exceptions switched off, a syntax error yields a discarded value, which is not an
    // object and so falls into the same branch as a feed without a version.
    json feed = json::parse(res.response.body, nullptr, false);
    if (!feed.is_object() || !feed.contains("version") || !feed["version"].is_string()) {
      last_error = "the update feed is not valid JSON with a version";
      continue;
    }
    UpdateInfo info;
    info.version = feed["version"].get<std::string>();
    if (!info.version.empty() && (info.version[0] == 'v' || info.version[0] == 'V')) info.version.erase(0, 1);
    info.current_version = cfg.current_version;
    // The first endpoint with a readable version settles the question: if it offers nothing
    // higher, later endpoints are not asked.
    if (!is_newer(info.version, cfg.current_version)) return std::nullopt;
    info.body = text_field(feed, "notes");
    info.date = text_field(feed, "pub_date");
    // Two feed shapes are accepted: a "platforms" object with an entry for the target, or url and
    // signature at the top level. A feed whose platforms lack the target falls back to the top
    // level too, and throws below if nothing is there.
    json platform =
        feed.contains("platforms") && feed["platforms"].is_object() && feed["platforms"].contains(cfg.target)
            ? feed["platforms"][cfg.target]
            : feed;
    info.url = text_field(platform, "url");
    info.signature = text_field(platform, "signature");
    if (info.url.empty() || info.signature.empty())
      throw UpdateError("the update feed has no package for this platform (" + cfg.target + ")");
    // platform is a copy, so the feed can be moved away here without touching the fields already
    // read.
    info.raw = std::move(feed);
    return info;
  }
  throw UpdateError("could not fetch a valid release JSON from the remote: " + last_error);
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

fs::path download(const UpdaterConfig& cfg, const UpdateInfo& info, const fs::path& dir, const DownloadEvents& ev,
                  const std::atomic<bool>* cancel) {
  // The signature and key are read before any byte is fetched: a bad one fails at once.
  const MinisignKey key = parse_public_key(cfg.pubkey);
  const MinisignSignature sig = parse_signature(info.signature);

  std::error_code ec;
  // An error here is not reported on its own: without the folder mkstemp fails next, and that one
  // throws.
  fs::create_directories(dir, ec);
  std::string tmpl = (dir / "kestro-update-XXXXXX").string();
  // mkstemp writes the chosen name into tmpl, which is why file is built from it only afterwards.
  // The new file is readable and writable by its owner alone.
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw UpdateError("unable to create the download file: " + std::string(std::strerror(errno)));
  const fs::path file = tmpl;
  std::unique_ptr<std::FILE, FileCloser> out(::fdopen(fd, "wb"));
  // Closes the stream before removing the file. Each failure path up to the final close goes
  // through here, so no partial package stays behind.
  auto discard = [&] {
    out.reset();
    fs::remove(file, ec);
  };

  constexpr uint64_t kMaxPackage = 1ull << 30;
  constexpr uint64_t kReportEvery = 256 * 1024;
  uint64_t pending = 0, total = 0;
  bool write_failed = false;
  http::Request req = http::Request::get(info.url);
  req.headers.emplace_back("Accept", "application/octet-stream");
  req.cancel = cancel;
  req.on_head = [&](const http::Response& head) {
    // An error status lets the request run on, so that the code after it can name the status.
    // started is not called then, and a missing length is announced as 0.
    if (head.status < 200 || head.status > 299) return true;  // reported after the request
    if (ev.started) ev.started(head.content_length().value_or(0));
    return true;
  };
  int status = 0;
  req.on_data = [&](const char* data, size_t size) {
    total += size;
    // The chunk is counted before it is written, so the file never grows past 1 GiB whatever
    // length the server announced.
    if (total > kMaxPackage) return false;
    if (std::fwrite(data, 1, size, out.get()) != size) {
      write_failed = true;
      return false;
    }
    pending += size;
    // progress receives the bytes since its last call, not a running total. With chunks of 100 KiB
    // the third brings pending to 300 KiB, which is reported and reset to 0.
    if (pending >= kReportEvery && ev.progress) {
      ev.progress(pending);
      pending = 0;
    }
    return true;
  };
  http::HttpResult res;
  try {
    res = client_for(cfg, true)->send_following(req, kFollowUpTo10);
  } catch (...) {
    discard();
    throw;
  }
  status = res.response.status;
  // A callback that returns false also ends up here, so the two local causes are tested first;
  // otherwise a full disk would be shown as a network failure.
  if (!res.ok()) {
    discard();
    if (write_failed) throw UpdateError("unable to write the update package");
    if (total > kMaxPackage) throw UpdateError("the update package is larger than allowed");
    throw UpdateError("failed to download the update: " + res.error->joined());
  }
  if (status < 200 || status > 299) {
    discard();
    throw UpdateError("download request failed with status: " + std::to_string(status));
  }
  // Reports the remainder below 256 KiB, so that the reported sizes add up to the whole download.
  if (pending && ev.progress) ev.progress(pending);
  // fflush hands the buffered bytes to the kernel and fsync puts them on disk. The flush must come
  // before verify_file, which opens the file by name and would otherwise miss the buffered end.
  if (std::fflush(out.get()) != 0 || ::fsync(::fileno(out.get())) != 0) {
    discard();
    throw UpdateError("unable to write the update package");
  }
  out.reset();
  // This tells that the transfer is over, not that the package is accepted: the signature is
  // checked only after it.
  if (ev.finished) ev.finished();
  try {
    // The path is returned only once this passes; on failure the file is removed and the original
    // error goes on to the caller.
    verify_file(file, sig, key);
  } catch (...) {
    fs::remove(file, ec);
    throw;
  }
  return file;
}

// ------------------------------------------------------------------------------------------
// The version a package carries

void check_package_version(const fs::path& root, const VersionCheck& versions) {
  // The signature shows who made a package, not which release it is: an older, properly signed
  // package could be announced under a higher number. Comparing the version inside with both the
  // announced and the running one closes that gap.
  const fs::path file = root / kPackageVersionFile;
  std::string text;
  {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // A failed open is tested first, so fstat never gets a negative descriptor. The 256-byte limit
    // also bounds the buffer allocated below.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 256) {
      if (fd >= 0) ::close(fd);
      throw UpdateError("the update package does not carry its version");
    }
    text.resize(static_cast<size_t>(st.st_size));
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    text.resize(n < 0 ? 0 : static_cast<size_t>(n));
  }
  const std::string carried = trim(text);
  const auto inside = SemVer::parse(carried);
  if (!inside) throw UpdateError("the update package carries an invalid version: " + carried);
  const auto announced = SemVer::parse(versions.announced);
  // compare is used and not text equality, so "v1.4.0" in the announcement matches "1.4.0" in the
  // package.
  if (!announced || inside->compare(*announced) != 0)
    throw UpdateError("the update package carries version " + carried + ", not the announced " + versions.announced);
  if (!is_newer(carried, versions.running))
    throw UpdateError("the update package carries version " + carried + ", which is not newer than the running " +
                      versions.running);
}

// ------------------------------------------------------------------------------------------
// Unpacking

namespace {

struct ArchiveReader {
  void operator()(archive* a) const { archive_read_free(a); }
};
// The entry's name as path components: "./" and "." dropped; absolute names, ".." and empty
// names refused.
std::vector<std::string> entry_parts(const std::string& name) {
  if (name.empty() || name[0] == '/') throw UpdateError("the update package holds an unsafe name: " + name);
  std::vector<std::string> parts;
  for (auto p : split(name, '/')) {
    // Doubled slashes and "." vanish here: "./app//bin/x" becomes {"app", "bin", "x"}, and "./"
    // alone becomes an empty list, which the caller takes for the top folder.
    if (p.empty() || p == ".") continue;
    if (p == "..") throw UpdateError("the update package holds an unsafe name: " + name);
    parts.emplace_back(p);
  }
  return parts;
}

// A link's target must be relative, climb only at its start and not above the package's top.
void check_link(const std::vector<std::string>& at, const std::string& target, const std::string& name) {
  bool ok = !target.empty() && target[0] != '/';
  size_t up = 0;
  bool descended = false;
  for (auto p : split(target, '/')) {
    if (!ok) break;
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      // at includes the link's own name, so a link may climb at most one level less than its
      // depth. For lib/a.so, size 2, "../bin/x" passes with 1 < 2, while "../../x" reaches 2 and
      // is refused.
      ok = !descended && ++up < at.size();
    } else {
      // After a named component no further ".." is allowed. That name may itself be a link, and
      // then counting levels by text would no longer tell where the path leads.
      descended = true;
    }
  }
  if (!ok) throw UpdateError("the update package holds a link that leaves it: " + name + " -> " + target);
}

// Opens (creating it when missing) the folder at parts below root, never through a link.
int open_dir_at(int root, const std::vector<std::string>& parts, size_t count, const std::string& name) {
  // The loop closes each folder as it steps down, so it starts from a duplicate and leaves the
  // caller's root open. With a count of 0 the duplicate itself is returned; the caller closes the
  // result.
  int dir = ::dup(root);
  for (size_t i = 0; i < count && dir >= 0; ++i) {
    // An existing name is accepted here whatever it is. The openat below decides: it fails unless
    // the name is a real folder, so a link laid by an earlier entry cannot redirect later ones.
    if (::mkdirat(dir, parts[i].c_str(), 0700) != 0 && errno != EEXIST) {
      ::close(dir);
      dir = -1;
      break;
    }
    const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    dir = next;
  }
  if (dir < 0) throw UpdateError("failed to unpack the update: " + name + ": " + std::strerror(errno));
  return dir;
}

}  // namespace

namespace {

// Unpacks the archive read from package_fd (from its current offset) into dest.
void unpack_descriptor(int package_fd, const fs::path& dest, uint64_t max_bytes) {
  std::unique_ptr<archive, ArchiveReader> in(archive_read_new());
  if (!in) throw UpdateError("failed to unpack the update: out of memory");
  // Only tar, plain or gzipped, is enabled; an archive in another format ends in an error.
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  archive_read_support_format_gnutar(in.get());
  // libarchive does not close a descriptor opened this way, so it stays with the caller.
  if (archive_read_open_fd(in.get(), package_fd, 1 << 16) != ARCHIVE_OK)
    throw UpdateError(std::string("failed to unpack the update: ") + archive_error_string(in.get()));
  const Fd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.fd < 0) throw UpdateError("failed to unpack the update: " + std::string(std::strerror(errno)));

  uint64_t total = 0;
  std::vector<char> buf(1 << 16);
  archive_entry* entry = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // A warning still leaves a usable header, so it is tolerated; stronger results stop the
    // unpacking.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      throw UpdateError(std::string("failed to unpack the update: ") + archive_error_string(in.get()));
    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw ? raw : "";
    const auto parts = entry_parts(name);
    const mode_t type = archive_entry_filetype(entry);
    // Only the permission bits are kept: no set-user/group-id, no sticky bit, no owner.
    const mode_t perm = archive_entry_perm(entry) & 0777;
    // A hard link names a second path that entry_parts and check_link never look at, so such
    // entries are refused whatever their file type.
    if (archive_entry_hardlink(entry))
      throw UpdateError("the update package holds an entry of a kind not allowed: " + name);
    if (parts.empty()) {
      if (type == AE_IFDIR) continue;  // the top folder itself ("./")
      throw UpdateError("the update package holds an unsafe name: " + name);
    }
    // Everything below works relative to this descriptor with the bare last name, so the full path
    // is not resolved again.
    const Fd parent(open_dir_at(root.fd, parts, parts.size() - 1, name));
    const char* leaf = parts.back().c_str();
    auto fail = [&name](int err) {
      throw UpdateError("failed to unpack the update: " + name + ": " + std::strerror(err));
    };
    if (type == AE_IFDIR) {
      if (::mkdirat(parent.fd, leaf, 0700) != 0 && errno != EEXIST) fail(errno);
      const Fd dir(::openat(parent.fd, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // The owner keeps full access even if the archive says otherwise, for example 0555 becomes
      // 0755. Later entries must be created inside, and cleanup must be able to empty the folder.
      if (dir.fd < 0 || ::fchmod(dir.fd, perm | 0700) != 0) fail(errno);
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // A null target is passed as an empty string, which check_link refuses, so symlinkat below
      // never sees null.
      check_link(parts, target ? target : "", name);
      if (::symlinkat(target, parent.fd, leaf) != 0) fail(errno);
    } else if (type == AE_IFREG) {
      // A name given twice: the later entry replaces a file, never a folder.
      if (::unlinkat(parent.fd, leaf, 0) != 0 && errno != ENOENT) fail(errno);
      // O_EXCL makes sure the data goes into a file created here and not into something already
      // bearing the name. It stays private at 0600 until it is complete.
      const Fd out(::openat(parent.fd, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (out.fd < 0) fail(errno);
      for (;;) {
        const la_ssize_t n = archive_read_data(in.get(), buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) throw UpdateError(std::string("failed to unpack the update: ") + archive_error_string(in.get()));
        // Counts the bytes really produced, over all entries together, so a small archive that
        // expands enormously is stopped whatever sizes its headers claim.
        total += static_cast<uint64_t>(n);
        if (total > max_bytes) throw UpdateError("the update package unpacks to more than allowed");
        // write may take fewer bytes than asked, so the rest is sent again from where it stopped.
        for (la_ssize_t done = 0; done < n;) {
          const ssize_t w = ::write(out.fd, buf.data() + done, static_cast<size_t>(n - done));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) fail(errno);
          done += w;
        }
      }
      // Set through the descriptor after the last write; fchmod is not reduced by the umask, so
      // the mode is exactly the archive's permission bits.
      if (::fchmod(out.fd, perm) != 0) fail(errno);
    } else {
      throw UpdateError("the update package holds an entry of a kind not allowed: " + name);
    }
  }
}

}  // namespace

// Checks no signature, and dest must already exist as a real folder. On failure, entries already
// written stay in dest for the caller to remove.
void unpack_package(const fs::path& package, const fs::path& dest, uint64_t max_bytes) {
  struct stat st {};
  const Fd in(open_package(package, &st));
  unpack_descriptor(in.fd, dest, max_bytes);
}

// ------------------------------------------------------------------------------------------
// Install

void install(const fs::path& package, const fs::path& install_dir, const std::string& exe_name,
             const VersionCheck& versions, const PackageTrust& trust) {
  std::error_code ec;
  const fs::path target = install_dir.lexically_normal();
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw UpdateError("the installed application was not found at " + target.string());

  // The package file lay on disk since its download: it is checked again, and what is unpacked
  // is read from the very descriptor that was checked, so a file swapped in the meantime (or
  // while this runs) is never installed.
  const MinisignKey key = parse_public_key(trust.pubkey);
  const MinisignSignature sig = parse_signature(trust.signature);
  struct stat package_st {};
  const Fd package_fd(open_package(package, &package_st));
  verify_descriptor(package_fd.fd, sig, key);
  // Verification read to the end of the file; without rewinding, the unpacking would find no data.
  if (::lseek(package_fd.fd, 0, SEEK_SET) != 0) throw UpdateError("unable to read the update package");
  const fs::path parent = target.parent_path();
  // Staging lies beside the application so that both are normally on one file system, which rename
  // requires. For /opt/app and process 42 it is /opt/.app.update-42.
  const fs::path staging = parent / ("." + target.filename().string() + ".update-" + std::to_string(::getpid()));
  fs::remove_all(staging, ec);
  // create_directory returns false for a folder that already exists, so leftovers that could not
  // be removed stop the update instead of mixing with new files.
  if (!fs::create_directory(staging, ec) || ec)
    throw UpdateError("unable to create the update folder: " + ec.message());
  auto cleanup = [&] { fs::remove_all(staging, ec); };

  try {
    unpack_descriptor(package_fd.fd, staging, settings::unpack_limit(static_cast<uint64_t>(package_st.st_size)));
  } catch (...) {
    cleanup();
    throw;
  }
  fs::path root = staging;
  // Packages come in two layouts: the files directly at the top, or inside one single folder. The
  // second is tried only when the program is not found at the top.
  if (!fs::is_regular_file(root / exe_name)) {
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(staging, ec)) entries.push_back(e.path());
    // symlink_status looks at the entry itself, so a link that points to a folder does not count
    // as the top folder.
    if (entries.size() == 1 && fs::is_directory(fs::symlink_status(entries[0])) &&
        fs::is_regular_file(entries[0] / exe_name))
      root = entries[0];
  }
  if (!fs::is_regular_file(root / exe_name)) {
    cleanup();
    throw UpdateError("the update package does not contain " + exe_name);
  }
  try {
    // With one top folder, that folder becomes the application: its links must stay in it.
    if (root != staging) {
      // The links passed once, but measured from the staging folder. A link app/x to "../y" was
      // allowed at depth 2, yet once app is the root its depth is 1, so 1 < 1 fails and the
      // package is refused.
      for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_symlink()) continue;
        const fs::path rel = it->path().lexically_relative(root);
        std::vector<std::string> parts;
        for (const auto& p : rel) parts.push_back(p.string());
        check_link(parts, fs::read_symlink(it->path()).string(), rel.string());
      }
    }
    // This has to wait until root is settled, since the version file is looked up relative to it,
    // and it must precede the swap, while the installed copy is still untouched.
    check_package_version(root, versions);
  } catch (...) {
    cleanup();
    throw;
  }
  ::chmod(root.c_str(), st.st_mode & 0777);

  // Swap both folders in one step; the old copy ends in the staging folder and goes with it.
  if (::renameat2(AT_FDCWD, root.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    cleanup();
    return;
  }
  // Without an atomic exchange (file systems that lack it): move aside, move in, roll back.
  const fs::path aside = parent / ("." + target.filename().string() + ".old-" + std::to_string(::getpid()));
  fs::remove_all(aside, ec);
  if (::rename(target.c_str(), aside.c_str()) != 0) {
    // The reason is saved before cleanup, whose own file operations may overwrite errno.
    const std::string why = std::strerror(errno);
    cleanup();
    throw UpdateError("unable to replace the installed application: " + why);
  }
  // Between the two renames nothing exists at the target path. If the second fails, the old folder
  // is moved back from aside before the error is thrown.
  if (::rename(root.c_str(), target.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::rename(aside.c_str(), target.c_str());
    cleanup();
    throw UpdateError("unable to replace the installed application: " + why);
  }
  fs::remove_all(aside, ec);
  // If root was the staging folder itself it has moved away and nothing is left to remove; with a
  // single top folder, its outer folder is still there.
  cleanup();
}

namespace {
// Built on first use: a hook may be set by another file's static initialiser.
struct ConfigHook {
  std::mutex mu;
  std::function<void(UpdaterConfig&, SelfImage&)> fn;
};
ConfigHook& config_hook() {
  static ConfigHook h;
  return h;
}
}  // namespace

// Replaces the earlier hook; passing an empty function removes it.
void set_config_hook(std::function<void(UpdaterConfig&, SelfImage&)> hook) {
  auto& h = config_hook();
  std::lock_guard lock(h.mu);
  h.fn = std::move(hook);
}

void apply_config_hook(UpdaterConfig& cfg, SelfImage& self) {
  auto& h = config_hook();
  std::lock_guard lock(h.mu);
  // The hook runs while the mutex is held, and std::mutex is not recursive, so a hook must not
  // call set_config_hook or apply_config_hook itself.
  if (h.fn) h.fn(cfg, self);
}

SelfImage current_image() {
  SelfImage img;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw UpdateError("unable to locate the running application: " + ec.message());
  img.dir = exe.parent_path();
  img.exe_name = exe.filename().string();
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool first = true;
  // Arguments in /proc/self/cmdline each end with a NUL, so "app\0--x\0" splits into {"app",
  // "--x", ""}. The first is the program name and is skipped, as exe_name comes from the link
  // above.
  for (auto a : split(all, '\0')) {
    if (first) {
      first = false;
      continue;
    }
    img.args.emplace_back(a);
  }
  // Removes the empty piece after the last NUL, and just that one, so an argument that was really
  // empty survives.
  if (!img.args.empty() && img.args.back().empty()) img.args.pop_back();
  return img;
}

void start_detached(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, so all must not change or go away before the spawn
  // returns.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own detaches the child from this process's terminal, so closing that terminal
  // does not hang it up.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno. The child is not waited for, so
  // success here says nothing about how it ends.
  if (rc != 0) throw UpdateError("unable to start " + program.string() + ": " + std::strerror(rc));
}

}  // namespace kestro::shell::services::update
