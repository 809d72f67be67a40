/*
 * Keeps one libcurl cookie jar in a share handle that many transfers can use at once. Opening the
 * store builds the share, makes sure the file exists and loads it through a control handle joined
 * to that share. Transfer handles join later through attach, while saving and listing go through
 * the control handle under a mutex. Attached transfer handles must be cleaned up before the store
 * is destroyed, because libcurl will not free a share still in use.
 */
#include "http/cookies.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace kestro::http {

// Holds one mutex for each kind of data libcurl can lock, indexed by that kind. Read and write
// access take the same exclusive lock.
struct CookieStore::Share {
  CURLSH* handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Share*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Share*>(user)->locks[static_cast<size_t>(data)].unlock();
  }
};

CookieStore::CookieStore(std::filesystem::path file) : file_(std::move(file)), share_(std::make_unique<Share>()) {}

std::shared_ptr<CookieStore> CookieStore::open(std::filesystem::path file) {
  curl_global_init(CURL_GLOBAL_ALL);
  std::shared_ptr<CookieStore> s(new CookieStore(std::move(file)));
  Share& sh = *s->share_;
  sh.handle = curl_share_init();
  if (!sh.handle) throw std::runtime_error("the cookie store could not be created");
  curl_share_setopt(sh.handle, CURLSHOPT_LOCKFUNC, &Share::lock);
  curl_share_setopt(sh.handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
  // libcurl keeps this address for the lock callbacks; it stays valid because Share lives on the
  // heap, owned by the store.
  curl_share_setopt(sh.handle, CURLSHOPT_USERDATA, &sh);
  curl_share_setopt(sh.handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);

  // The file exists before libcurl first replaces it, so its replacements keep the mode.
  std::error_code ec;
  std::filesystem::create_directories(s->file_.parent_path(), ec);
  // Without O_TRUNC an existing jar keeps its cookies, and the mode applies only to a newly
  // created file.
  const int fd = ::open(s->file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);

  CURL* control = curl_easy_init();
  if (!control) throw std::runtime_error("the cookie store could not be created");
  s->control_ = control;
  // Joined before loading, so the cookies read from the file land in the shared jar.
  curl_easy_setopt(control, CURLOPT_SHARE, sh.handle);
  curl_easy_setopt(control, CURLOPT_COOKIEFILE, s->file_.c_str());
  curl_easy_setopt(control, CURLOPT_COOKIESESSION, 1L);  // session cookies of an earlier run stay out
  // Loads the file now; libcurl would otherwise wait for a transfer, which this handle never
  // makes.
  curl_easy_setopt(control, CURLOPT_COOKIELIST, "RELOAD");
  curl_easy_setopt(control, CURLOPT_COOKIEJAR, s->file_.c_str());
  return s;
}

// The control handle goes first: its final write needs the shared jar, and the share cannot be
// freed while a handle is attached.
CookieStore::~CookieStore() {
  if (control_) curl_easy_cleanup(static_cast<CURL*>(control_));  // writes the jar once more
  if (share_->handle) curl_share_cleanup(share_->handle);
}

void CookieStore::attach(void* curl) const {
  curl_easy_setopt(static_cast<CURL*>(curl), CURLOPT_SHARE, share_->handle);
  curl_easy_setopt(static_cast<CURL*>(curl), CURLOPT_COOKIEFILE, "");  // the engine, without a file
}

void CookieStore::save() {
  // The share's locks protect the cookies, not the control handle, which two threads must not use
  // at once.
  std::lock_guard lock(control_mu_);
  curl_easy_setopt(static_cast<CURL*>(control_), CURLOPT_COOKIELIST, "FLUSH");
}

std::vector<std::string> CookieStore::list() {
  std::lock_guard lock(control_mu_);
  std::vector<std::string> out;
  curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(static_cast<CURL*>(control_), CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return out;
  for (curl_slist* c = cookies; c; c = c->next) out.emplace_back(c->data);
  curl_slist_free_all(cookies);
  return out;
}

}  // namespace kestro::http
