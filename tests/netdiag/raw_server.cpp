/*
 * Accepts loopback connections on one background thread, which records each request's raw bytes
 * and then answers, holds or closes according to the mode. The loop waits on the listening socket
 * and on a pipe that the destructor writes to, so it can sleep without a timeout and still stop at
 * once. Connections are served one after another, so a slow peer delays the next.
 */
#include "netdiag/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace kestro::testing {

RawServer::RawServer(Mode mode, std::string response) : mode_(mode), response_(std::move(response)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays 0, so the kernel picks a free one; getsockname reads it back below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("bind/listen failed");
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  if (::pipe(stop_pipe_) != 0) throw std::runtime_error("pipe failed");
  // Started last, since the thread uses the socket and the pipe at once.
  thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
  char c = 'x';
  (void)!::write(stop_pipe_[1], &c, 1);
  // held_ has no lock, so it may be read only after the join; the descriptors also stay open until
  // the thread stops polling them.
  thread_.join();
  for (int fd : held_) ::close(fd);
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string RawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void RawServer::run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    // Counted before reading, so this can run ahead of requests().
    ++connections_;
    if (mode_ == Mode::Silent) {
      held_.push_back(fd);
      continue;
    }
    serve(fd);
    if (mode_ == Mode::Hold)
      held_.push_back(fd);
    else
      ::close(fd);
  }
}

void RawServer::serve(int fd) {
  std::string data;
  char buf[4096];
  size_t head_end = std::string::npos;
  size_t want = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The 5 s limit applies to each wait, not to the whole request.
    if (::poll(&p, 1, 5000) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      head_end += 4;
      // Content-Length, names in any case.
      std::string head = data.substr(0, head_end);
      for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      size_t cl = head.find("\r\ncontent-length:");
      // 17 is the length of "\r\ncontent-length:"; strtoull skips the space after it.
      if (cl != std::string::npos) want = std::strtoull(head.c_str() + cl + 17, nullptr, 10);
    }
    // An 80-byte head with Content-Length 5 is complete at 85 bytes.
    if (data.size() >= head_end + want) break;
  }
  {
    std::lock_guard lock(mu_);
    // Whatever arrived is recorded, even a request cut short.
    requests_.push_back(data);
  }
  if (mode_ != Mode::Answer) return;
  size_t off = 0;
  while (off < response_.size()) {
    ssize_t n = ::write(fd, response_.data() + off, response_.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

}  // namespace kestro::testing
