#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "ipc/asset_grants.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/text_utils.h"
#include "base/write_all.h"
#include "nas/commands.h"

namespace kestro::nas {
namespace fs = std::filesystem;

fs::path syno_cache_root() {
  return base::app_cache_dir() / "kestro-esteira-syno";
}

fs::path syno_cache_dir(const std::string& host, const std::string& account) {
  return syno_cache_root() / base::djb2_hex(host + "\n" + account);
}

std::string last_path_component(const std::string& nas_path) {
  const size_t cut = nas_path.find_last_of("/\\");
  return cut == std::string::npos ? nas_path : nas_path.substr(cut + 1);
}

std::string cached_file_name(const std::string& host, const std::string& account, const std::string& nas_path) {
  return base::djb2_hex(host + "\n" + account + "\n" + nas_path) + "_" + last_path_component(nas_path);
}

namespace {

// Creates every missing folder of dir, each readable by the user alone.
void create_private_dirs(const fs::path& dir) {
  fs::path at;
  for (const auto& part : dir) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) throw std::system_error(errno, std::generic_category());
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category());
  if (!S_ISDIR(st.st_mode)) throw std::system_error(ENOTDIR, std::generic_category());
}

// A temporary name of its own for every fetch, beside the cached file: two fetches of one path
// never write the same file, and the cached name only ever appears by rename.
fs::path temp_path_for(const fs::path& cached) {
  static std::atomic<uint64_t> serial{0};
  std::string name = cached.filename().string();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  name += "." + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1)) + ".part";
  return cached.parent_path() / name;
}

// The temporary file of one download; removed unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(fs::path path) : path_(std::move(path)) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !kept_) ::unlink(path_.c_str());
  }
  bool open() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) return fail();
    created_ = true;
    return true;
  }
  bool write(const char* data, size_t size) { return base::write_all(fd_, data, size) || fail(); }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || fail();
  }
  void rename_to(const fs::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0)
      throw CommandError("Não foi possível concluir o cache local: " + os_error_text(errno));
    kept_ = true;
  }
  int error() const { return err_; }

 private:
  bool fail() {
    err_ = errno;
    return false;
  }
  fs::path path_;
  int fd_ = -1;
  int err_ = 0;
  bool created_ = false;
  bool kept_ = false;
};

}  // namespace

std::string syno_fetch_original(const Connection& conn, const std::string& account, const std::string& sid,
                                const std::string& nas_path) {
  fs::path dir;
  try {
    dir = syno_cache_dir(conn.host, account);
    create_private_dirs(dir);
  } catch (const std::system_error& e) {
    throw CommandError("Não foi possível preparar o cache local: " + os_error_text(e.code()));
  }
  const fs::path cached = dir / cached_file_name(conn.host, account, nas_path);

  struct stat st {};
  if (::stat(cached.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    SynoClient client(conn);
    const std::string entry = syno_base_url(conn.host, conn.port, conn.https) + "/entry.cgi";
    TempFile temp(temp_path_for(cached));
    bool to_file = false;
    bool write_failed = false;
    std::string envelope;
    Answer answer;
    try {
      answer = client.get_streaming(
          entry,
          {{"api", "SYNO.FileStation.Download"},
           {"version", "2"},
           {"method", "download"},
           {"path", nas_path},
           {"mode", "download"},
           {"_sid", sid}},
          [&](const Answer& head) {
            if (head.status < 200 || head.status > 299) return false;
            if (head.content_type.find("application/json") != std::string::npos) return true;
            to_file = true;
            write_failed = !temp.open();
            return !write_failed;
          },
          [&](const char* data, size_t size) {
            if (!to_file) {
              envelope.append(data, size);
              return true;
            }
            write_failed = !temp.write(data, size);
            return !write_failed;
          });
    } catch (const RequestFailure& f) {
      if (write_failed) throw CommandError("Não foi possível gravar o arquivo baixado: " + os_error_text(temp.error()));
      if (f.reading_body) throw CommandError(f.text);
      throw CommandError("Falha ao baixar do Synology: " + f.text);
    }
    if (write_failed) throw CommandError("Não foi possível gravar o arquivo baixado: " + os_error_text(temp.error()));
    if (answer.status < 200 || answer.status > 299)
      throw CommandError("HTTP " + std::to_string(answer.status) + " ao baixar do Synology");
    if (!to_file) {
      // The NAS answered with an envelope in place of the file.
      syno_unwrap_response(decode_body_text(envelope, "text/plain; charset=utf-8"));
      throw CommandError("O Synology recusou o download.");
    }
    if (!temp.close()) throw CommandError("Não foi possível gravar o arquivo baixado: " + os_error_text(temp.error()));
    temp.rename_to(cached);
  }

  try {
    ipc::grant_asset_file(cached);
  } catch (...) {
    // The page then cannot read the file through the asset protocol; the path is still right.
  }
  return cached.string();
}

void syno_clear_cache(const std::string& host, const std::string& account) {
  try {
    const fs::path dir = syno_cache_dir(host, account);
    std::error_code ec;
    const auto st = fs::symlink_status(dir, ec);
    if (!ec && fs::exists(st)) {
      fs::remove_all(dir, ec);
      if (ec) throw std::system_error(ec);
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
      throw std::system_error(ec);
    }
    CertificatePins::standard().forget_host(host);
  } catch (const std::system_error& e) {
    throw CommandError("Não foi possível limpar o cache do Synology: " + os_error_text(e.code()));
  }
}

}  // namespace kestro::nas
