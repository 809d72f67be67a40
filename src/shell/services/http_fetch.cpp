/*
 * Decides which URLs may be fetched or linked, using checks installed at run time, and passes a
 * response body between threads through a bounded queue. A producer calls write and then finish,
 * while a consumer calls attach and then read until it returns 0 or -1. One mutex and one
 * condition variable guard the pipe's state, so either side can end the transfer and wake the
 * other.
 */
#include "shell/services/http_fetch.h"

#include <unistd.h>

#include <algorithm>

#include "http/fetch_scope.h"

namespace kestro::shell::services {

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
    // Copied so the check runs without the lock held and may itself call set_url_scopes without
    // deadlocking.
    check = g_fetch_check;
  }
  return check ? check(url) : http::fetch_url_allowed(url);
}

bool link_url_in_scope(const std::string& url) {
  UrlCheck check;
  {
    std::lock_guard lock(g_scope_mu);
    check = g_link_check;
  }
  // With no check installed every link is refused, whereas fetches fall back to a built-in rule.
  return check ? check(url) : false;
}

std::string scope_refusal(const std::string& url) {
  return "url not allowed on the configured scope: " + url;
}

// ------------------------------------------------------------------------------------------
// Body pipe

BodyPipe::BodyPipe(size_t capacity, std::chrono::milliseconds attach_timeout)
    : capacity_(capacity), attach_timeout_(attach_timeout) {}

bool BodyPipe::write(const char* data, size_t size) {
  std::unique_lock lock(mu_);
  const auto start = std::chrono::steady_clock::now();
  // Fullness is tested before appending, so one chunk may overshoot: with capacity 10 and 9
  // buffered, a 5-byte write is accepted and leaves 14.
  while (!cancelled_ && !reader_gone_ && buffered_ >= capacity_) {
    if (!attached_) {
      // The deadline counts from entry, so wakeups don't extend it. Once a reader attaches, the
      // wait has no limit.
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
  // A transfer that already finished keeps its own result.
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
    // Tested only once the queue is empty, so buffered bytes are delivered before end or error.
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
    // The timeout makes stop get polled even when nobody notifies.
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
