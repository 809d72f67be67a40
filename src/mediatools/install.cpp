/*
 * Installs ffmpeg and ffprobe into the tools folder from a published ZIP pack. ltv_tools_install
 * drives the steps in a fixed order: fetch and parse the manifest, pick this platform's entry,
 * stream the pack to disk while hashing it, compare the digest, extract into a staging folder, run
 * both programs there, then swap the staged bin into place. Each step throws CommandError to stop
 * the rest, so the existing bin is untouched until the swap. The settings are process-wide behind
 * a mutex, and each installation works on its own copy of them.
 */
#include "mediatools/install.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "base/build_settings.h"
#include "base/error.h"
#include "base/text_utils.h"
#include "base/utf8.h"
#include "mediatools/media_tools.h"
#include "mediatools/strict_json.h"
#include "http/url.h"

namespace kestro::mediatools {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kCopyBuffer = 256 * 1024;

// Guards settings_override. Both are function-local statics, so they are constructed on first use
// whatever the order in which other globals start up.
std::mutex& settings_mutex() {
  static std::mutex mu;
  return mu;
}
std::optional<InstallSettings>& settings_override() {
  static std::optional<InstallSettings> s;
  return s;
}

// What the JSON reader found where something else was expected.
std::string found(const json& v) {
  // The words end up inside parse_manifest's error texts. Signed and unsigned numbers share one
  // word, since the difference means nothing to whoever reads the message.
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::number_unsigned:
    case json::value_t::number_integer:
      return "integer";
    case json::value_t::number_float:
      return "floating point";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// An explicit null counts as present here and fails as "invalid type: null", whereas optional_text
// takes null as absent. `where` only names the enclosing struct in the message.
std::string required_text(const json& obj, const char* key, const char* where) {
  const auto it = obj.find(key);
  if (it == obj.end()) throw std::runtime_error(std::string("missing field `") + key + "` in " + where);
  if (!it->is_string())
    throw std::runtime_error("invalid type: " + found(*it) + ", expected a string for `" + key + "` in " + where);
  return it->get<std::string>();
}

// Absent and null both answer nullopt; any other non-string is an error instead of being ignored,
// so a mistyped digest cannot pass for a missing one.
std::optional<std::string> optional_text(const json& obj, const char* key, const char* where) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string())
    throw std::runtime_error("invalid type: " + found(*it) + ", expected a string for `" + key + "` in " + where);
  return it->get<std::string>();
}

// The result of the send is dropped on purpose: a progress record that goes nowhere must not stop
// an installation.
void emit_tools_progress(const ipc::ProgressChannel& ch, const char* stage, double percent, uint64_t received,
                         uint64_t total, const char* message) {
  json rec = json::object();
  rec["stage"] = stage;
  rec["percent"] = std::clamp(percent, 0.0, 100.0);
  rec["receivedBytes"] = received;
  rec["totalBytes"] = total;
  rec["message"] = message;
  (void)ch.send(rec);
}

// Every hop of the manifest and the pack stays on the tools host, over https.
http::RedirectPolicy same_host_policy(const std::string& tools_host) {
  // The host is captured by value because the policy is used after this call returns. A returned
  // text is the reason to refuse the hop and nullopt lets it through. The host comparison is
  // exact, so tools_host has to be lower case already.
  return [tools_host](const std::vector<std::string>&, const std::string& next) -> std::optional<std::string> {
    const auto u = http::parse_url(next);
    if (!u) return "redirect to an invalid address";
    if (u->scheme != "https") return "redirect away from https";
    if (u->host != tools_host) return "redirect to another host (" + u->host + ")";
    return std::nullopt;
  };
}

std::string status_error(const http::Response& r) {
  const char* kind = r.status < 500 ? "client error" : "server error";
  return "HTTP status " + std::string(kind) + " (" + std::to_string(r.status) + ") for url (" + r.url + ")";
}

// stat follows links, so a dangling link counts as missing, and so does a path that cannot be
// examined.
bool path_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// zip_discard rather than zip_close: the archive is only read, so there is nothing to write back
// and no result to check.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
// Ignores the result of fclose, which is fine only when giving up. Code that has written a file
// successfully releases the pointer and checks fclose itself.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// When zip_open fails there is no archive handle to ask, only a code. The text is copied before
// zip_error_fini because that call frees the storage behind it.
std::string zip_open_error(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

// Renames the staged bin folder into place. An earlier bin is exchanged atomically where the
// file system allows it, else moved aside first and restored when the second rename fails.
void swap_into_place(const fs::path& staged_bin, const fs::path& bin, const fs::path& staging) {
  if (!path_exists(bin)) {
    if (std::rename(staged_bin.c_str(), bin.c_str()) != 0)
      throw CommandError("Falha ao instalar o componente: " + os_error_text(errno));
    return;
  }
  // After a successful exchange the earlier bin sits at staged_bin, inside staging, and goes away
  // with the caller's staging clean-up.
  if (::renameat2(AT_FDCWD, staged_bin.c_str(), AT_FDCWD, bin.c_str(), RENAME_EXCHANGE) == 0) return;
  // EINVAL means that the file system cannot exchange and ENOSYS that the kernel lacks the call;
  // only these two lead to the two-step rename. Any other error would hit that path as well, so it
  // is reported.
  if (errno != EINVAL && errno != ENOSYS) throw CommandError("Falha ao instalar o componente: " + os_error_text(errno));
  const fs::path aside = staging / "bin-anterior";
  if (std::rename(bin.c_str(), aside.c_str()) != 0)
    throw CommandError("Falha ao instalar o componente: " + os_error_text(errno));
  if (std::rename(staged_bin.c_str(), bin.c_str()) != 0) {
    // Saved first, because the restoring rename may overwrite errno and the message must give the
    // reason for the failed installation.
    const int err = errno;
    std::rename(aside.c_str(), bin.c_str());
    throw CommandError("Falha ao instalar o componente: " + os_error_text(err));
  }
}

// Written to a temporary name and then renamed, so a reader finds either the earlier marker or the
// new one, not a half-written file. Every failure is swallowed.
void write_installed_marker(const fs::path& tools, const std::string& version) {
  try {
    json marker = json::object();
    marker["version"] = version;
    const std::string text = marker.dump();
    const fs::path tmp = tools / "installed.json.tmp";
    {
      // The inner block closes the stream, and so flushes it, before the rename publishes the
      // file.
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out) return;
    }
    std::error_code ec;
    fs::rename(tmp, tools / "installed.json", ec);
  } catch (const std::exception&) {
    // The marker only labels the copy; the tools work without it.
  }
}

// A rename of the extracted file to its fixed name; nothing when they are the same path.
void install_tool_file(const fs::path& source, const fs::path& target) {
  // The usual case when the manifest gives no names: the default names are already the fixed ones.
  if (source.lexically_normal() == target.lexically_normal()) return;
  if (!path_exists(source)) return;
  std::error_code ec;
  fs::rename(source, target, ec);
  if (ec) throw CommandError("Falha ao instalar o componente: " + os_error_text(ec));
}

}  // namespace

// Searches from the back, so of two entries with the same key the later wins. The pointer refers
// into `platforms` and is valid only while the manifest lives and the vector is not changed.
const ManifestEntry* Manifest::find(const std::string& platform) const {
  for (auto it = platforms.rbegin(); it != platforms.rend(); ++it)
    if (it->first == platform) return &it->second;
  return nullptr;
}

Manifest parse_manifest(const std::string& text) {
  static const std::vector<std::string> entry_keys = {"url", "sha256", "ffmpeg", "ffprobe"};
  const json doc = parse_without_repeats(text, [](const std::vector<std::string>& parent, const std::string& key) {
    // Answers true for the fixed field names only. For platforms/X/url the parent path is
    // {"platforms", X}, two long, and "url" is checked against entry_keys; for the platform name X
    // itself the parent is one long and the answer is false.
    if (parent.empty()) return key == "version" || key == "platforms";
    if (parent.size() == 2 && parent[0] == "platforms")
      return std::find(entry_keys.begin(), entry_keys.end(), key) != entry_keys.end();
    return false;
  });
  if (!doc.is_object()) throw std::runtime_error("invalid type: " + found(doc) + ", expected struct Manifest");
  Manifest m;
  m.version = required_text(doc, "version", "Manifest");
  const auto p = doc.find("platforms");
  if (p == doc.end()) throw std::runtime_error("missing field `platforms` in Manifest");
  if (!p->is_object()) throw std::runtime_error("invalid type: " + found(*p) + ", expected a map for `platforms`");
  // Every platform's entry is checked, not just this machine's, so one malformed entry rejects the
  // whole manifest.
  for (auto it = p->begin(); it != p->end(); ++it) {
    const json& e = it.value();
    if (!e.is_object()) throw std::runtime_error("invalid type: " + found(e) + ", expected struct ManifestEntry");
    ManifestEntry entry;
    entry.url = required_text(e, "url", "ManifestEntry");
    entry.sha256 = optional_text(e, "sha256", "ManifestEntry");
    entry.ffmpeg = optional_text(e, "ffmpeg", "ManifestEntry");
    entry.ffprobe = optional_text(e, "ffprobe", "ManifestEntry");
    // The names become files of the tools folder: one plain name each, never a path.
    for (const auto& [key, name] : {std::pair{"ffmpeg", &entry.ffmpeg}, std::pair{"ffprobe", &entry.ffprobe}})
      if (*name && !is_tool_name(**name))
        throw std::runtime_error("invalid value: \"" + **name + "\", expected a file name for `" + key +
                                 "` in ManifestEntry");
    m.platforms.emplace_back(it.key(), std::move(entry));
  }
  return m;
}

InstallSettings default_install_settings() {
  InstallSettings s;
  // Lower-cased because check_pack_url and the redirect policy compare it exactly with the parsed
  // host.
  s.tools_host = base::to_lower_ascii(settings::kCdnHost);
  s.manifest_url = "https://" + std::string(settings::kCdnHost) + std::string(settings::kMediaToolsManifestPath);
  s.client.connect_timeout = std::chrono::seconds(20);
  return s;
}

// The defaults are built once, on the first call; the override is looked at on each call and wins
// when set.
const InstallSettings& install_settings() {
  std::lock_guard lock(settings_mutex());
  static const InstallSettings defaults = default_install_settings();
  if (settings_override()) return *settings_override();
  return defaults;
}

void set_install_settings_for_tests(InstallSettings s) {
  std::lock_guard lock(settings_mutex());
  settings_override() = std::move(s);
}

// The redirect policy judges only the hops that follow, so the first pack address needs this check
// of its own before it is requested.
void check_pack_url(const std::string& url, const std::string& tools_host) {
  const auto u = http::parse_url(url);
  if (!u) throw CommandError("Endereço do pacote inválido.");
  if (u->scheme != "https") throw CommandError("O download dos componentes exige HTTPS.");
  if (u->host != tools_host) throw CommandError("Origem não autorizada para os componentes: " + u->host);
}

std::string hex_lower(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first, and always two digits: 0x0a gives "0a", 0xaf gives "af". Dropping the
    // leading zero would break the comparison with a published digest.
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0xf]);
  }
  return out;
}

bool is_tool_name(const std::string& name) {
  // The view is given its length of 3 so that the NUL belongs to the refused set; built from the
  // bare literal it would end before it. A backslash is refused too, since extract_tools_pack cuts
  // entry names at either separator.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// Flattens the pack: folders inside it are ignored and matching files land directly in dest. A
// failure part-way leaves what was already written, so the caller has to give a folder it will
// discard.
void extract_tools_pack(const fs::path& pack, const fs::path& dest, const std::vector<std::string>& names) {
  // Stays 0 if fstat fails, and the limit below is then worked out for a pack of size 0.
  uint64_t pack_size = 0;
  {
    std::unique_ptr<std::FILE, FileCloser> probe(std::fopen(pack.c_str(), "rb"));
    if (!probe) throw CommandError("Falha ao abrir o pacote: " + os_error_text(errno));
    struct stat st {};
    if (::fstat(::fileno(probe.get()), &st) == 0) pack_size = static_cast<uint64_t>(st.st_size);
  }
  for (const auto& n : names)
    if (!is_tool_name(n)) throw CommandError("Falha ao instalar o componente: nome inválido (" + n + ")");
  // A small pack must not fill the disk: what is written is bounded by the pack's size.
  const uint64_t limit = settings::unpack_limit(pack_size);
  // Counts over all the entries together, so many entries cannot each use up the full limit.
  uint64_t written = 0;
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open(pack.c_str(), ZIP_RDONLY, &code));
  if (!zip) throw CommandError("Pacote de componentes inválido: " + zip_open_error(code));

  std::vector<char> buf(kCopyBuffer);
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  // An entry is opened before its name is looked at, so one that cannot be opened fails the whole
  // pack even if it is not wanted.
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(zip.get(), index, 0));
    if (!entry) throw CommandError(std::string("Pacote de componentes inválido: ") + zip_strerror(zip.get()));
    // The raw name is the stored bytes without conversion, and it is compared byte for byte with
    // `names`.
    const char* raw = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
    const std::string name = raw ? raw : "";
    if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
    // "build/bin/ffmpeg" has its last separator at 9, so the base is "ffmpeg". Only this base is
    // joined to dest, which keeps ".." or an absolute path in an entry from steering the write
    // elsewhere.
    const std::size_t sep = name.find_last_of("/\\");
    const std::string base = sep == std::string::npos ? name : name.substr(sep + 1);
    if (std::find(names.begin(), names.end(), base) == names.end()) continue;

    // If two entries share a base name the later one truncates and replaces the earlier, though
    // both count towards `written`.
    const fs::path target = dest / base;
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(target.c_str(), "wb"));
    if (!out) throw CommandError("Falha ao instalar " + base + ": " + os_error_text(errno));
    for (;;) {
      const zip_int64_t got = zip_fread(entry.get(), buf.data(), buf.size());
      if (got < 0) throw CommandError(std::string("Falha ao ler o pacote: ") + zip_file_strerror(entry.get()));
      if (got == 0) break;
      // Counted and checked before the write, so the chunk that crosses the limit never reaches
      // the disk.
      written += static_cast<uint64_t>(got);
      if (written > limit) throw CommandError("O pacote de componentes veio maior do que o esperado.");
      if (std::fwrite(buf.data(), 1, static_cast<std::size_t>(got), out.get()) != static_cast<std::size_t>(got))
        throw CommandError("Falha ao instalar " + base + ": " + os_error_text(errno));
    }
    // The last buffered bytes are written here, so a full disk may show only now. The release
    // keeps the deleter from closing the file a second time.
    if (std::fclose(out.release()) != 0) throw CommandError("Falha ao instalar " + base + ": " + os_error_text(errno));
  }
}

json ltv_tools_install(const ipc::ProgressChannel& progress) {
  // A copy, so that the host, the size cap and the client options stay the same from start to
  // finish even if the settings are replaced meanwhile.
  const InstallSettings cfg = install_settings();
  emit_tools_progress(progress, "manifesto", 2, 0, 0, "Consultando os componentes disponíveis");

  std::shared_ptr<http::HttpClient> client;
  try {
    client = http::HttpClient::create(cfg.client);
  } catch (const http::HttpClientBuildError& e) {
    throw CommandError(e.error.joined());
  }
  const auto policy = same_host_policy(cfg.tools_host);

  // The manifest.
  const http::HttpResult mres = client->send_following(http::Request::get(cfg.manifest_url), policy);
  if (!mres.ok()) throw CommandError("Não foi possível consultar os componentes: " + mres.error->joined());
  // An answer with an error status is still a completed transfer, so ok() alone does not catch it.
  if (mres.response.status >= 400 && mres.response.status <= 599)
    throw CommandError("Não foi possível consultar os componentes: " + status_error(mres.response));
  Manifest manifest;
  try {
    manifest = parse_manifest(base::utf8_lossy(mres.response.body));
  } catch (const std::exception& e) {
    throw CommandError(std::string("Lista de componentes inválida: ") + e.what());
  }
  const std::string platform(kPlatformKey);
  // Points into `manifest`, which must therefore stay alive and unchanged for the rest of the
  // function.
  const ManifestEntry* entry = manifest.find(platform);
  if (!entry)
    throw CommandError("Ainda não há um pacote de componentes publicado para esta máquina (" + platform + ").");
  check_pack_url(entry->url, cfg.tools_host);
  // Downloaded programs never run unchecked: a pack without a published digest is refused.
  if (!entry->sha256 || base::trim_unicode_space(*entry->sha256).empty())
    throw CommandError(
        "O pacote de componentes publicado não informa a assinatura SHA-256; por segurança, a instalação foi "
        "recusada.");
  const std::string ffmpeg_name = entry->ffmpeg.value_or("ffmpeg");
  const std::string ffprobe_name = entry->ffprobe.value_or("ffprobe");

  const fs::path tools = media_tools_dir();
  const fs::path tmp = tools / "tmp";
  std::error_code ec;
  fs::create_directories(tmp, ec);
  if (ec) throw CommandError("Falha ao criar a pasta: " + os_error_text(ec));
  const fs::path pack = tmp / "pacote.zip";

  // The pack, streamed to disk through the digest.
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
    throw CommandError("Falha ao gravar o pacote: SHA-256 indisponível");
  // Also serves as a flag: it is open only once a final, non-error head was accepted. on_data
  // discards bodies while it is null, and the checks after the transfer rely on it.
  std::unique_ptr<std::FILE, FileCloser> file;
  uint64_t received = 0, total = 0;
  bool redirect_hop = false, too_large = false;
  std::optional<std::string> stop_error;  // a failure of ours that stopped the transfer

  http::Request req = http::Request::get(entry->url);
  // Runs for redirect heads as well as the final one, so redirect_hop is set anew each time.
  // Returning false stops the transfer, with the reason left in too_large or stop_error.
  req.on_head = [&](const http::Response& head) {
    redirect_hop = head.is_redirect();
    if (redirect_hop) return true;
    if (head.status >= 400 && head.status <= 599) return true;  // reported after the transfer
    // 0 stands for an unannounced length. It passes the cap check here, and on_data then enforces
    // the cap on the bytes that really arrive.
    total = head.content_length().value_or(0);
    if (total > cfg.max_pack_bytes) {
      too_large = true;
      return false;
    }
    file.reset(std::fopen(pack.c_str(), "wb"));
    if (!file) {
      stop_error = "Falha ao gravar o pacote: " + os_error_text(errno);
      return false;
    }
    return true;
  };
  req.on_data = [&](const char* data, std::size_t size) {
    if (redirect_hop || !file) return true;  // a redirect's or an error answer's body
    // The announced length may be missing or wrong, so the cap is applied again to the running
    // count, before the chunk is hashed or written.
    received += size;
    if (received > cfg.max_pack_bytes) {
      too_large = true;
      file.reset();
      std::remove(pack.c_str());
      return false;
    }
    EVP_DigestUpdate(digest.get(), data, size);
    if (std::fwrite(data, 1, size, file.get()) != size) {
      stop_error = "Falha ao gravar o pacote: " + os_error_text(errno);
      return false;
    }
    // The download fills 5 to 80 percent: 50 MiB of 200 MiB gives 5 + 75 * 0.25 = 23.75. With no
    // known total it stays at 5 and only the byte count moves.
    const double percent = total > 0 ? 5.0 + 75.0 * static_cast<double>(received) / static_cast<double>(total) : 5.0;
    emit_tools_progress(progress, "baixando", percent, received, total, "Baixando os componentes");
    return true;
  };
  const http::HttpResult pres = client->send_following(req, policy);
  // Our own reasons come before the client's error: when a callback stopped the transfer, the cap
  // or the disk error is what the user needs to read.
  if (too_large) throw CommandError("O pacote de componentes veio maior do que o esperado.");
  if (stop_error) throw CommandError(*stop_error);
  if (!pres.ok()) {
    // Tells a download that broke off after the file was opened from one that never got that far.
    if (pres.error->head_received && file) throw CommandError("Falha no download: " + pres.error->joined());
    throw CommandError("Falha ao baixar os componentes: " + pres.error->joined());
  }
  if (pres.response.status >= 400 && pres.response.status <= 599)
    throw CommandError("Falha ao baixar os componentes: " + status_error(pres.response));
  // The transfer ended without an accepted head, for instance on a redirect answer that was not
  // followed, so there is nothing to verify.
  if (!file) throw CommandError("Falha ao baixar os componentes: " + status_error(pres.response));
  // The digest was fed from memory, not from the file, so a failed final flush would go unnoticed
  // by the comparison below; it has to be caught here.
  if (std::fclose(file.release()) != 0) throw CommandError("Falha ao gravar o pacote: " + os_error_text(errno));

  // The digest.
  emit_tools_progress(progress, "verificando", 82, received, total, "Conferindo a assinatura do pacote");
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  EVP_DigestFinal_ex(digest.get(), md, &md_len);
  // Letter case and surrounding space in the published digest do not matter. On a mismatch the
  // pack is deleted and nothing has been extracted yet.
  if (!base::iequals_ascii(hex_lower(md, md_len), base::trim_unicode_space(*entry->sha256))) {
    std::remove(pack.c_str());
    throw CommandError("O pacote baixado não confere com a assinatura publicada.");
  }

  // Extraction and validation happen in a staging folder: the installed copy (or the lack
  // of one) stays as it is until the new one is proven to run.
  emit_tools_progress(progress, "extraindo", 86, received, total, "Instalando os componentes");
  const fs::path staging = tools / "staging";
  const fs::path staged_bin = staging / "bin";
  // Clears what an interrupted run may have left, so that old files cannot pass for ones from this
  // pack. An error here is dropped; the creation below reports its own.
  fs::remove_all(staging, ec);
  ec.clear();
  fs::create_directories(staged_bin, ec);
  if (ec) throw CommandError("Falha ao criar a pasta: " + os_error_text(ec));
  // Runs on every way out, including the throws below. After a successful swap it also deletes the
  // earlier bin that was exchanged or moved into staging. Its own error code keeps the destructor
  // from throwing.
  struct StagingCleanup {
    fs::path dir;
    ~StagingCleanup() {
      std::error_code e;
      fs::remove_all(dir, e);
    }
  } cleanup{staging};

  extract_tools_pack(pack, staged_bin, {ffmpeg_name, ffprobe_name});
  // The pack is no longer needed once extracted. It lies outside staging, so the clean-up above
  // would not remove it.
  fs::remove_all(tmp, ec);
  ec.clear();
  // extract_tools_pack passes over names it does not find without complaint, so a pack lacking one
  // of the programs is noticed here.
  for (const auto& name : {ffmpeg_name, ffprobe_name})
    if (!path_exists(staged_bin / name)) throw CommandError("O pacote não trouxe o " + name + ".");
  install_tool_file(staged_bin / ffmpeg_name, staged_bin / "ffmpeg");
  install_tool_file(staged_bin / ffprobe_name, staged_bin / "ffprobe");
  // Files made by fopen have no execute permission, and the validation below has to run them. A
  // failed chmod is not checked here; a program that cannot start is rejected there.
  for (const char* name : {"ffmpeg", "ffprobe"}) ::chmod((staged_bin / name).c_str(), 0755);

  emit_tools_progress(progress, "validando", 94, received, total, "Conferindo a instalação");
  const bool runs = tool_version_line((staged_bin / "ffmpeg").string()).has_value() &&
                    tool_version_line((staged_bin / "ffprobe").string()).has_value();
  if (!runs)
    throw CommandError(
        "Os componentes foram baixados, mas não rodaram nesta máquina. Verifique se o pacote publicado corresponde a "
        "este sistema.");

  // Staging lies beside bin under the same tools folder because rename cannot cross file systems.
  swap_into_place(staged_bin, tools / "bin", staging);
  // Comes after the swap, so a failed swap cannot label the earlier copy with the new version.
  write_installed_marker(tools, manifest.version);
  emit_tools_progress(progress, "pronto", 100, received, total, "Componentes instalados");
  return media_tools_status();
}

}  // namespace kestro::mediatools
