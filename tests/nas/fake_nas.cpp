/*
 * Starts a Node child process that plays the NAS, learns its ports and certificate from one JSON
 * line on the child's output, and then drives it over HTTP. Scenario changes, log reads, session
 * expiry and certificate rotation all pass through control, which throws when the fake does not
 * answer with 200. Logged requests come back as JSON, and the filtered form picks them by api and
 * method with the help of param. Construction must succeed before anything else is usable, and
 * destruction ends and reaps the child.
 */
#include "nas/fake_nas.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "http/http_client.h"

extern char** environ;

namespace kestro::testing {

FakeNas::FakeNas() {
  int in[2], out[2];
  // Close-on-exec keeps the raw pipe ends out of the child. The copies made below as descriptors 0
  // and 1 do not inherit the flag, so those two stay open there.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  const char* argv[] = {KESTRO_NODE, KESTRO_FAKE_NAS, "--stdin-lifeline", nullptr};
  const int rc = posix_spawn(&pid_, KESTRO_NODE, &fa, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  // While the parent held this write end, a child that died early would never show as end of file,
  // and the loop below would wait out its deadline.
  close(out[1]);
  stdin_fd_ = in[1];
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start node");
  }
  std::string line;
  // One deadline covers all the reads, so output that trickles in without a newline cannot extend
  // the 30 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    // Timeout, error and end of file all just leave the loop. The incomplete text then fails to
    // parse and ends up in the exception message.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[512];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  json ready;
  try {
    ready = json::parse(line.substr(0, line.find('\n')));
  } catch (const std::exception&) {
    throw std::runtime_error("fake NAS did not start: " + line);
  }
  http_port = ready["http"].get<uint16_t>();
  https_port = ready["https"].get<uint16_t>();
  // The IPv6 ports stay empty unless the child reports a number.
  if (ready["http6"].is_number()) http6_port = ready["http6"].get<uint16_t>();
  if (ready["https6"].is_number()) https6_port = ready["https6"].get<uint16_t>();
  cert_file = ready["certFile"].get<std::string>();
  sha256 = ready["sha256"].get<std::string>();
}

FakeNas::~FakeNas() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting after the signal reaps the child, so no zombie remains and its ports are free before
    // the next fake starts.
    waitpid(pid_, &status, 0);
  }
  if (stdin_fd_ >= 0) close(stdin_fd_);
}

json FakeNas::control(const std::string& method, const std::string& what, const json& body) const {
  http::ClientOptions o;
  o.proxy_mode = http::ProxyMode::None;
  o.total_timeout = std::chrono::seconds(20);
  // One client serves all instances, which works because the port is put in the URL on each call.
  static const auto client = http::HttpClient::create(o);
  http::Request r;
  r.method = method;
  r.url = "http://127.0.0.1:" + std::to_string(http_port) + "/__control/" + what;
  if (method == "POST") {
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = body.is_null() ? "{}" : body.dump();
  }
  const http::HttpResult res = client->send(r);
  if (!res.ok() || res.response.status != 200)
    throw std::runtime_error("fake NAS control " + what +
                             " failed: " + (res.ok() ? std::to_string(res.response.status) : res.error->joined()));
  return json::parse(res.response.body);
}

void FakeNas::scenario(const json& s) {
  control("POST", "scenario", s);
}
json FakeNas::requests() const {
  return control("GET", "requests");
}

json FakeNas::requests(const std::string& api, const std::string& method) const {
  json out = json::array();
  for (const auto& r : requests()) {
    // Parameters are looked up in the form of a POST and in the query of other requests.
    const json& pairs = r["method"] == "POST" ? r["form"] : r["query"];
    if (param(pairs, "api") == api && (method.empty() || param(pairs, "method") == method)) out.push_back(r);
  }
  return out;
}

void FakeNas::reset_log() {
  control("POST", "reset");
}
void FakeNas::expire_sessions() {
  control("POST", "expire-sessions");
}
std::string FakeNas::rotate_cert() {
  return control("POST", "rotate-cert")["sha256"].get<std::string>();
}

json FakeNas::conn(bool https, bool allow_invalid_cert) const {
  return json{{"host", "127.0.0.1"},
              {"port", https ? https_port : http_port},
              {"https", https},
              {"allowInvalidCert", allow_invalid_cert}};
}

std::string param(const json& pairs, const std::string& k) {
  for (const auto& p : pairs)
    if (p[0] == k) return p[1].get<std::string>();
  return "";
}

std::vector<std::string> keys(const json& pairs) {
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p[0].get<std::string>());
  return out;
}

}  // namespace kestro::testing
