/*
 * Starts the tinyproxy program as a child process and learns what passed through it by reading its
 * log. The constructor writes a configuration, forks and waits for the port to accept; the
 * destructor stops the child before deleting the folder with its configuration and log. The
 * environment helpers below change variables of the whole test process, which is how a client is
 * pointed at the proxy.
 */
#include "netdiag/tinyproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "fixtures/test_server.h"

namespace kestro::testing {

namespace {

// Connects and closes without sending a request, so the check does not look like proxy traffic.
bool port_accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

TinyProxy::TinyProxy() {
  char tmpl[] = "/tmp/kestro-tinyproxy-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  // A port found free can be taken before the proxy binds it, so each of up to five attempts picks
  // a new one. pid_ stays -1 until a child accepts.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = unused_port();
    const std::string conf = dir_ + "/tinyproxy.conf";
    {
      std::ofstream f(conf, std::ios::trunc);
      f << "Port " << port_ << "\n"
        << "Listen 127.0.0.1\n"
        << "Timeout 30\n"
        << "Allow 127.0.0.1\n"
        << "MaxClients 64\n"
        << "LogFile \"" << dir_ << "/tinyproxy.log\"\n"
        << "LogLevel Info\n";
    }
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      // With -d tinyproxy stays in the foreground, so the forked pid is the proxy's own and can be
      // signalled and reaped.
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      ::execlp("tinyproxy", "tinyproxy", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool up = false;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      // Also catches a failed exec, which exits with 127, without waiting out the 5 s.
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // exited (port taken meanwhile?)
      if (port_accepts(port_)) {
        up = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (up) {
      pid_ = pid;
    } else {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  if (pid_ < 0) throw std::runtime_error("tinyproxy did not start");
}

TinyProxy::~TinyProxy() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // WNOHANG gives 0 while the child still runs; after 3 s SIGKILL takes over from SIGTERM.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

std::string TinyProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string TinyProxy::log() const {
  std::ifstream f(dir_ + "/tinyproxy.log");
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Depends on the wording of tinyproxy's log lines; a log that does not exist yet reads as empty
// and counts 0.
int TinyProxy::requests() const {
  const std::string text = log();
  int n = 0;
  for (size_t at = text.find("Request (file descriptor"); at != std::string::npos;
       at = text.find("Request (file descriptor", at + 1))
    ++n;
  return n;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // had_ tells a variable that was unset from one set to an empty value, so the destructor can
  // restore either state.
  if (const char* v = std::getenv(name)) {
    had_ = true;
    old_ = v;
  }
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

// Both spellings go, since clients differ in which one they read.
void clear_proxy_environment() {
  for (const char* v :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    ::unsetenv(v);
}

}  // namespace kestro::testing
