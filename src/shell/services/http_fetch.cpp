#include "shell/services/http_fetch.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "http/fetch_scope.h"
#include "base/text_utils.h"

namespace kestro::shell::services {
namespace fs = std::filesystem;

// ------------------------------------------------------------------------------------------
// Scopes

namespace {
std::mutex g_scope_mu;
UrlCheck g_fetch_check, g_link_check;
}  // namespace

void set_url_scopes(UrlCheck fetch, UrlCheck link) {
  std::lock_guard lock(g_scope_mu);
  g_fetch_check = std::move(fetch);
  g_link_check = std::move(link);
}

bool fetch_url_in_scope(const std::string& url) {
  UrlCheck check;
  {
    std::lock_guard lock(g_scope_mu);
    check = g_fetch_check;
  }
  return check ? check(url) : common::fetch_url_allowed(url);
}

bool link_url_in_scope(const std::string& url) {
  UrlCheck check;
  {
    std::lock_guard lock(g_scope_mu);
    check = g_link_check;
  }
  return check ? check(url) : false;
}

std::string scope_refusal(const std::string& url) { return "url not allowed on the configured scope: " + url; }

// ------------------------------------------------------------------------------------------
// Cookies

namespace {

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

bool domain_match(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

bool path_match(const std::string& req, const std::string& cookie) {
  if (req == cookie) return true;
  if (req.rfind(cookie, 0) != 0) return false;
  return cookie.back() == '/' || req[cookie.size()] == '/';
}

std::string default_path(const std::string& path) {
  if (path.empty() || path[0] != '/') return "/";
  const auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

json to_json(const Cookie& c) {
  return {{"name", c.name},         {"value", c.value},   {"domain", c.domain},
          {"path", c.path},         {"hostOnly", c.host_only}, {"secure", c.secure},
          {"httpOnly", c.http_only}, {"expires", c.expires ? json(*c.expires) : json(nullptr)}};
}

}  // namespace

CookieJar::CookieJar(fs::path file) : file_(std::move(file)) {}

void CookieJar::load_locked() {
  if (loaded_) return;
  loaded_ = true;
  std::ifstream in(file_);
  if (!in) return;
  json all = json::parse(in, nullptr, false);
  if (!all.is_array()) return;
  for (const auto& j : all) {
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string() || !j.contains("expires") ||
        !j["expires"].is_number_integer())
      continue;
    Cookie c;
    c.name = j["name"].get<std::string>();
    c.value = j.value("value", "");
    c.domain = j.value("domain", "");
    c.path = j.value("path", "/");
    c.host_only = j.value("hostOnly", true);
    c.secure = j.value("secure", false);
    c.http_only = j.value("httpOnly", false);
    c.expires = j["expires"].get<int64_t>();
    if (!c.domain.empty()) cookies_.push_back(std::move(c));
  }
}

void CookieJar::save_locked(int64_t now) {
  json all = json::array();
  for (const auto& c : cookies_)
    if (c.expires && *c.expires > now) all.push_back(to_json(c));
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  const fs::path tmp = file_.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return;
    out << all.dump();
    if (!out) return;
  }
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, ec);
  fs::rename(tmp, file_, ec);
  if (ec) fs::remove(tmp, ec);
}

void CookieJar::store(const std::string& url, const std::vector<std::string>& set_cookie, int64_t now) {
  auto parts = common::split_fetch_url(url);
  if (!parts || set_cookie.empty()) return;
  std::lock_guard lock(mu_);
  load_locked();
  bool persistent_changed = false;
  for (const auto& line : set_cookie) {
    std::string_view rest = line;
    const auto semi = rest.find(';');
    const std::string pair = trim(rest.substr(0, semi));
    const auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    Cookie c;
    c.name = trim(std::string_view(pair).substr(0, eq));
    c.value = trim(std::string_view(pair).substr(eq + 1));
    c.domain = parts->host;
    c.path = default_path(parts->path);
    bool bad = false;
    std::optional<int64_t> max_age;
    std::string_view attrs = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    while (!attrs.empty()) {
      const auto next = attrs.find(';');
      const std::string attr = trim(attrs.substr(0, next));
      attrs = next == std::string_view::npos ? std::string_view() : attrs.substr(next + 1);
      const auto aeq = attr.find('=');
      const std::string key = common::to_lower_ascii(trim(std::string_view(attr).substr(0, aeq)));
      const std::string val = aeq == std::string::npos ? "" : trim(std::string_view(attr).substr(aeq + 1));
      if (key == "domain" && !val.empty()) {
        std::string d = common::to_lower_ascii(val[0] == '.' ? val.substr(1) : val);
        if (!domain_match(parts->host, d)) bad = true;
        c.domain = d;
        c.host_only = false;
      } else if (key == "path" && !val.empty() && val[0] == '/') {
        c.path = val;
      } else if (key == "secure") {
        c.secure = true;
      } else if (key == "httponly") {
        c.http_only = true;
      } else if (key == "max-age") {
        try {
          max_age = std::stoll(val);
        } catch (...) {
        }
      } else if (key == "expires" && !c.expires) {
        const time_t t = curl_getdate(val.c_str(), nullptr);
        if (t != -1) c.expires = static_cast<int64_t>(t);
      }
    }
    if (bad) continue;
    if (max_age) c.expires = *max_age <= 0 ? now - 1 : now + *max_age;
    auto same = [&](const Cookie& o) { return o.name == c.name && o.domain == c.domain && o.path == c.path; };
    for (const auto& o : cookies_)
      if (same(o) && o.expires) persistent_changed = true;
    std::erase_if(cookies_, same);
    if (c.expires && *c.expires <= now) continue;  // an expiry in the past deletes the cookie
    if (c.expires) persistent_changed = true;
    cookies_.push_back(std::move(c));
  }
  if (persistent_changed) save_locked(now);
}

std::string CookieJar::header_for(const std::string& url, int64_t now) {
  auto parts = common::split_fetch_url(url);
  if (!parts) return {};
  std::lock_guard lock(mu_);
  load_locked();
  std::string out;
  for (const auto& c : cookies_) {
    if (c.expires && *c.expires <= now) continue;
    if (c.host_only ? parts->host != c.domain : !domain_match(parts->host, c.domain)) continue;
    if (!path_match(parts->path, c.path)) continue;
    if (c.secure && parts->scheme != "https") continue;
    if (!out.empty()) out += "; ";
    out += c.name + "=" + c.value;
  }
  return out;
}

std::vector<Cookie> CookieJar::all() {
  std::lock_guard lock(mu_);
  load_locked();
  return cookies_;
}

// ------------------------------------------------------------------------------------------
// Body pipe

BodyPipe::BodyPipe(size_t capacity, std::chrono::milliseconds attach_timeout)
    : capacity_(capacity), attach_timeout_(attach_timeout) {}

bool BodyPipe::write(const char* data, size_t size) {
  std::unique_lock lock(mu_);
  const auto start = std::chrono::steady_clock::now();
  while (!cancelled_ && !reader_gone_ && buffered_ >= capacity_) {
    if (!attached_) {
      if (cv_.wait_until(lock, start + attach_timeout_) == std::cv_status::timeout && !attached_) return false;
    } else {
      cv_.wait(lock);
    }
  }
  if (cancelled_ || reader_gone_) return false;
  chunks_.emplace_back(data, size);
  buffered_ += size;
  cv_.notify_all();
  return true;
}

void BodyPipe::finish(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  done_ = true;
  error_ = std::move(error);
  cv_.notify_all();
}

void BodyPipe::cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  if (!done_) error_ = "Request canceled";
  done_ = true;
  cv_.notify_all();
}

void BodyPipe::attach() {
  std::lock_guard lock(mu_);
  attached_ = true;
  cv_.notify_all();
}

bool BodyPipe::attached() {
  std::lock_guard lock(mu_);
  return attached_;
}

long BodyPipe::read(char* buf, size_t size, std::string& error, const std::function<bool()>& stop) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!chunks_.empty()) {
      std::string& front = chunks_.front();
      const size_t n = std::min(size, front.size() - front_offset_);
      std::copy_n(front.data() + front_offset_, n, buf);
      front_offset_ += n;
      buffered_ -= n;
      if (front_offset_ == front.size()) {
        chunks_.pop_front();
        front_offset_ = 0;
      }
      cv_.notify_all();
      return static_cast<long>(n);
    }
    if (done_) {
      if (error_) {
        error = *error_;
        return -1;
      }
      return 0;
    }
    if (stop && stop()) {
      error = "Request canceled";
      return -1;
    }
    cv_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

void BodyPipe::close_reader() {
  std::lock_guard lock(mu_);
  reader_gone_ = true;
  chunks_.clear();
  buffered_ = 0;
  cv_.notify_all();
}

}  // namespace kestro::shell::services
