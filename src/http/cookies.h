#pragma once
// A cookie store for an HTTP client: libcurl's own cookie engine over a share handle, so every
// transfer of the client reads and writes one jar, with libcurl's domain rules (a cookie for a
// public suffix such as "com", "co.uk" or "s3.amazonaws.com" is refused) and its file format.
//
//   auto jar = CookieStore::open(cache_dir / ".cookies");
//   ClientOptions o;
//   o.cookies = jar;                         // the client attaches it to each transfer
//
// The persistent cookies are kept in the file (written through a temporary file, mode 0600,
// after each answer that set a cookie); the session cookies live as long as the store.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestro::http {

class CookieStore {
 public:
  // Loads the persistent cookies of file (a missing or unreadable file is an empty jar).
  static std::shared_ptr<CookieStore> open(std::filesystem::path file);
  ~CookieStore();
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  // Lets one libcurl transfer handle use the store.
  void attach(void* curl) const;
  // Writes the jar to its file.
  void save();
  // Every cookie as a line of the file format ("domain\tflag\tpath\tsecure\texpiry\tname\tvalue").
  std::vector<std::string> list();
  const std::filesystem::path& file() const { return file_; }

  struct Share;

 private:
  explicit CookieStore(std::filesystem::path file);
  std::filesystem::path file_;
  std::unique_ptr<Share> share_;
  std::mutex control_mu_;
  void* control_ = nullptr;  // a handle that never transfers: loads, saves, lists
};

}  // namespace kestro::http
