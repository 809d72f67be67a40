#pragma once
// A plain-TCP loopback listener for what the HTTP test server cannot show: the request bytes
// exactly as they went on the wire, or a peer that accepts connections and never answers.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestro::testing {

class RawServer {
 public:
  enum class Mode {
    Answer,  // reads one request (head and Content-Length body), records it, sends `response`, closes
    Silent,  // accepts and holds every connection without reading or answering
    Hold,    // reads and records one request, then holds the connection without answering
    Close,   // reads and records one request, then closes the connection without answering
  };
  explicit RawServer(Mode mode, std::string response = {});
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;
  std::vector<std::string> requests() const;  // raw request texts, in arrival order
  int connections() const { return connections_.load(); }

 private:
  void run();
  void serve(int fd);

  Mode mode_;
  std::string response_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
};

}  // namespace kestro::testing
