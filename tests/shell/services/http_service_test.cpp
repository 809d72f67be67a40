// The HTTP service without a window: the fetch scope (requests and redirects), the answer's
// head, the cookie jar and the body pipe between the transfer and the page's reader.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "base/regular_file.h"
#include "http/fetch_scope.h"
#include "shell/asset_scope.h"
#include "fixtures/test_server.h"
#include "shell/services/http_fetch.h"
#include "shell/services/services.h"
#include "shell/services/support.h"
#include "support/bridge_harness.h"

namespace kestro::shell::services {
namespace {

using kestro::testing::call_service;
using kestro::testing::call_service_with_bytes;
using kestro::testing::Reply;
using kestro::testing::TempDir;
using kestro::testing::TestServer;
using namespace std::string_literals;

// Builds the argument object of the `fetch` command: a GET without headers, over which each key of
// `extra` is laid. A key given in `extra` replaces the default whole, so `headers` there stands in
// place of the empty array and is not merged with it.
json config(const std::string& url, json extra = json::object()) {
  json c = {{"method", "GET"}, {"url", url}, {"headers", json::array()}};
  for (auto& [k, v] : extra.items()) c[k] = v;
  return {{"clientConfig", c}};
}

// No pattern is added here, so the scope under test is the default one. The cases each miss it in
// their own way: another host, the right host over http, a bare domain, a sibling domain, an
// allowed name used as the prefix of a longer host, and another scheme.
TEST(HttpServiceScope, RequestsOutsideTheFetchPatternsAreRefused) {
  TempDir home(true);
  const Service s = http();
  // The shipped patterns: https only, the company's hosts; the bare .com.br domain is not one.
  for (const std::string url :
       {"https://example.com/", "http://api.kestrolumivarda.app/api/health", "https://kestrolumivarda.com.br/",
        "https://cdn.kestrolumivarda.net/x", "https://api.kestrolumivarda.app.evil.test/", "file:///etc/passwd"}) {
    auto a = call_service(s, "fetch", config(url));
    EXPECT_FALSE(a.ok) << url;
    // The refusal repeats the URL as the page gave it, and the comparison is exact, so a change of
    // this text breaks the test.
    EXPECT_EQ(a.error(), "url not allowed on the configured scope: " + url);
  }
  for (const std::string url : {"https://api.kestrolumivarda.app/api/health", "https://x.kestrolumivarda.com.br/a",
                                "https://bucket.s3.amazonaws.com/k?X-Amz-Signature=1"}) {
    // `fetch` checks the scope and makes the request ready, while the transfer waits for
    // `fetch_send`. That is why these public host names can be tried without contacting them.
    auto a = call_service(s, "fetch", config(url));
    EXPECT_TRUE(a.ok) << url << ": " << a.error();
    // Ends the request that was made ready, which would otherwise wait unsent until its bound runs
    // out.
    call_service(s, "fetch_cancel", {{"rid", a.value["rid"]}});
  }
}

// Base of the tests that talk to a real server on this machine. Members are destroyed in reverse
// order, so the service goes first, then the added pattern, then the server it admits.
class HttpServiceLoopback : public ::testing::Test {
 protected:
  TempDir home{true};
  TestServer server;
  http::ScopedFetchPatterns scope{{"http://127.0.0.1:*/*"}};
  const Service s = http();

  // Takes a request through its whole life and folds the three outcomes into one object: the
  // answer's head, `refused` when `fetch` turned it down, or `failed` when the transfer did.
  // Callers read `value("status", 0)`, which gives 0 for both failures instead of throwing.
  json send(const json& fetch_args) {
    auto f = call_service(s, "fetch", fetch_args);
    if (!f.ok) return json{{"refused", f.value}};
    auto head = call_service(s, "fetch_send", {{"rid", f.value["rid"]}});
    // The tests using this look at the head alone, so the body is given up unread. This also runs
    // when the send failed, before the outcome is looked at.
    call_service(s, "fetch_cancel_body", {{"rid", f.value["rid"]}});
    return head.ok ? head.value : json{{"failed", head.value}};
  }
};

TEST_F(HttpServiceLoopback, AnswersTheHeadOfAnAllowedRequest) {
  server.script("/api/health", {Reply::ok("{}", "application/json")});
  // Headers travel as an array of [name, value] pairs, not as an object, so the same name can
  // occur more than once.
  auto head = send(config(server.url("/api/health"), {{"headers", json::array({json::array({"X-Tenant", "7"})})}}));
  ASSERT_EQ(head.value("status", 0), 200) << head.dump();
  EXPECT_EQ(head["url"], server.url("/api/health"));
  bool has_type = false;
  for (const auto& h : head["headers"])
    if (h[0] == "Content-Type" && h[1] == "application/json") has_type = true;
  EXPECT_TRUE(has_type) << head.dump();
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The name was sent as X-Tenant and is looked up in lower case: header names are compared
  // without regard to case.
  ASSERT_EQ(reqs[0].headers.count("x-tenant"), 1u);
  EXPECT_EQ(reqs[0].headers.find("x-tenant")->second, "7");
}

TEST_F(HttpServiceLoopback, RedirectsAreFollowedOnlyInsideTheScope) {
  server.script("/in", {Reply::redirect(302, server.url("/target"))});
  server.script("/target", {Reply::ok("ok")});
  // The target is the same server under another host name, so only the scope check can stop this
  // hop; the server itself would answer it.
  server.script("/out", {Reply::redirect(302, server.url("/target", "localhost"))});
  EXPECT_EQ(send(config(server.url("/in"))).value("status", 0), 200);
  EXPECT_EQ(server.count("/target"), 1u);
  auto out = send(config(server.url("/out")));
  // The first URL is inside the scope, so `fetch` accepts it and the refusal comes from the send.
  // Hence the key `failed`, not `refused`, and a message that names the redirect's target instead
  // of the URL asked for.
  EXPECT_EQ(out.value("failed", ""), "url not allowed on the configured scope: " + server.url("/target", "localhost"));
  // Still the one hit of the first chain: the scope is checked before the redirected request goes
  // out, not after its answer.
  EXPECT_EQ(server.count("/target"), 1u);
  // Redirects not followed: the page sees the 302 itself.
  EXPECT_EQ(send(config(server.url("/in"), {{"maxRedirections", 0}})).value("status", 0), 302);
}

TEST_F(HttpServiceLoopback, CredentialsStayWithTheOriginThatWasGivenThem) {
  TestServer other;  // another port: another origin, inside the same scope
  server.script("/same", {Reply::redirect(302, server.url("/landing"))});
  // Chain of this case: server /cross, then other /landing, then server /landing. The first origin
  // is visited again at the end, which shows whether a dropped credential comes back.
  server.script("/cross", {Reply::redirect(307, other.url("/landing"))});
  server.script("/landing", {Reply::ok("here")});
  other.script("/landing", {Reply::redirect(302, server.url("/landing"))});  // and back again
  const json headers = json::array({json::array({"Authorization", "Bearer secret"}), json::array({"X-Tenant", "7"})});
  // The order of the two sends matters, since the list below is compared by position: the landing
  // of /same comes first, the one of /cross second.
  ASSERT_EQ(send(config(server.url("/same"), {{"headers", headers}})).value("status", 0), 200);
  ASSERT_EQ(send(config(server.url("/cross"), {{"headers", headers}})).value("status", 0), 200);

  // One entry for each visit to /landing on the first server. A visit without the header is
  // recorded as an empty string, so it still takes its place in the list.
  std::vector<std::string> auth_at_landing;
  for (const auto& r : server.requests())
    if (r.path == "/landing")
      auth_at_landing.push_back(r.headers.count("authorization") ? r.headers.find("authorization")->second : "");
  // Same origin: kept. Back from the other origin: gone for the rest of the chain.
  EXPECT_EQ(auth_at_landing, (std::vector<std::string>{"Bearer secret", ""}));
  const auto at_other = other.requests();
  ASSERT_EQ(at_other.size(), 1u);
  EXPECT_EQ(at_other[0].headers.count("authorization"), 0u);
  EXPECT_EQ(at_other[0].headers.count("x-tenant"), 1u) << "other headers go on";
}

TEST_F(HttpServiceLoopback, BadArgumentsAndUnknownRequestsAreRefused) {
  // Shapes and types: the bridge's refusals, naming the member at fault.
  const std::string url = server.url("/x");
  // One bad call and the exact refusal it must get. The command is part of the case because the
  // message names it along with the argument.
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // Each entry breaks one thing: a key left out, a value of the wrong type, or a number outside
  // its range. The quoted value in the message follows its JSON type, so 5 appears as an integer
  // and "10" as a quoted string.
  for (const Case& c : std::vector<Case>{
           {"fetch", json::object(),
            "invalid args `clientConfig` for command `fetch`: command fetch missing required key clientConfig"},
           {"fetch",
            {{"clientConfig", "x"}},
            "invalid args `clientConfig` for command `fetch`: expected an object with a url"},
           {"fetch",
            {{"clientConfig", {{"url", 5}}}},
            "invalid args `url` for command `fetch`: invalid type: integer `5`, expected a string"},
           {"fetch", config(url, {{"method", 1}}),
            "invalid args `method` for command `fetch`: invalid type: integer `1`, expected a string"},
           {"fetch", config(url, {{"headers", {{"X-A", "1"}}}}),
            "invalid args `headers` for command `fetch`: expected [name, value] pairs"},
           {"fetch", config(url, {{"headers", json::array({json::array({"X-A", 1})})}}),
            "invalid args `headers` for command `fetch`: expected [name, value] pairs"},
           {"fetch", config(url, {{"bodySize", -1}}),
            "invalid args `bodySize` for command `fetch`: invalid value: integer `-1`, expected u64"},
           {"fetch", config(url, {{"connectTimeout", "10"}}),
            "invalid args `connectTimeout` for command `fetch`: invalid type: string \"10\", expected u64"},
           {"fetch_send",
            {{"rid", "1"}},
            "invalid args `rid` for command `fetch_send`: invalid type: string \"1\", expected u32"},
           {"fetch_cancel", json::object(),
            "invalid args `rid` for command `fetch_cancel`: command fetch_cancel missing required key rid"},
       }) {
    EXPECT_EQ(call_service(s, c.command, c.args).error(), c.error) << c.args.dump();
  }
  // From here on the calls are checked for refusal without regard to the wording, apart from those
  // compared with a text.
  EXPECT_FALSE(call_service(s, "fetch", json::object()).ok);
  EXPECT_FALSE(call_service(s, "fetch", config(server.url("/x"), {{"method", "GE T"}})).ok);
  EXPECT_FALSE(call_service(s, "fetch", config(server.url("/x"), {{"headers", {{"X-A", "1"}}}})).ok);  // not pairs
  // A line break inside a value would end the header and start a second one, X-B, on the wire. The
  // value must be refused when the request is made, before any connection exists.
  EXPECT_FALSE(call_service(s, "fetch",
                            config(server.url("/x"), {{"headers", json::array({json::array({"X-A", "1\r\nX-B: 2"})})}}))
                   .ok);
  // The rid has the right type but belongs to no request, so this gets past the argument checks
  // and fails at the lookup.
  EXPECT_EQ(call_service(s, "fetch_send", {{"rid", 999999}}).error(), "request not found");
  // A request announced with a body is not sent before the body arrived.
  auto f = call_service(s, "fetch", config(server.url("/x"), {{"method", "POST"}, {"bodySize", 10}}));
  ASSERT_TRUE(f.ok);
  // The endpoint is handed out because `bodySize` announced 10 bytes that did not come with the
  // call. Its path is taken apart in the test of the body pieces.
  EXPECT_TRUE(f.value["bodyUrl"].get<std::string>().starts_with("app://localhost/__kestro/http/"));
  EXPECT_EQ(call_service(s, "fetch_send", {{"rid", f.value["rid"]}}).error(), "the request body has not arrived");
  // Covers the whole test: neither the refused calls nor the send that came too early reached the
  // server.
  EXPECT_EQ(server.count("/x"), 0u);
}

TEST_F(HttpServiceLoopback, FilePartsOfABodyAreReadFromDiskOnlyInsideTheAssetScope) {
  // Answers with the number of bytes received. The body itself is compared through the server's
  // record of requests.
  server.post("/up", [](const httplib::Request& q, httplib::Response& r) {
    r.set_content(std::to_string(q.body.size()), "text/plain");
  });
  TempDir files;
  const std::filesystem::path dir = files.path();
  const std::string photo = testing::generated_body(2 << 20), other = "outra";
  std::ofstream(dir / "foto.jpg", std::ios::binary) << photo;
  std::ofstream(dir / "fora.jpg", std::ios::binary) << other;
  // Allows this one file and not its folder, so fora.jpg beside it stays outside for the refusals
  // further down.
  shell::AssetScope::global().allow_file(dir / "foto.jpg");
  // The asset scope is shared by the whole process. Clearing it in a destructor also covers the
  // early return of a failed ASSERT, so no later test inherits the permission.
  struct Forget {
    ~Forget() { shell::AssetScope::global().clear(); }
  } forget;

  // Files alone: no byte endpoint, the transfer reads them.
  const json two = json::array({{{"file", (dir / "foto.jpg").string()}}, {{"file", (dir / "foto.jpg").string()}}});
  auto f = call_service(s, "fetch", config(server.url("/up"), {{"method", "POST"}, {"bodyParts", two}}));
  ASSERT_TRUE(f.ok) << f.error();
  EXPECT_TRUE(f.value["bodyUrl"].is_null());
  auto head = call_service(s, "fetch_send", {{"rid", f.value["rid"]}});
  ASSERT_TRUE(head.ok) << head.error();
  EXPECT_EQ(head.value["status"], 200);
  call_service(s, "fetch_cancel_body", {{"rid", f.value["rid"]}});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].body == photo + photo);

  // With byte parts the page has an endpoint, and the request waits for their bytes.
  const json mixed = json::array({{{"size", 10}}, {{"file", (dir / "foto.jpg").string()}}, {{"size", 0}}});
  auto m = call_service(s, "fetch", config(server.url("/up"), {{"method", "POST"}, {"bodyParts", mixed}}));
  ASSERT_TRUE(m.ok) << m.error();
  EXPECT_TRUE(m.value["bodyUrl"].is_string());
  EXPECT_EQ(call_service(s, "fetch_send", {{"rid", m.value["rid"]}}).error(), "the request body has not arrived");
  call_service(s, "fetch_cancel", {{"rid", m.value["rid"]}});

  // Outside the scope (a file beside an allowed one, a link to it, a folder), bad parts.
  std::filesystem::create_symlink(dir / "fora.jpg", dir / "atalho.jpg");
  // The link lies in the same folder but leads to the file that was not allowed, so the check must
  // follow it. A missing file gets the same text as a forbidden one, so the answer does not tell
  // the page whether the file exists.
  for (const std::string& path :
       {(dir / "fora.jpg").string(), (dir / "atalho.jpg").string(), dir.string(), (dir / "nao-existe.jpg").string()}) {
    auto r = call_service(
        s, "fetch", config(server.url("/up"), {{"method", "POST"}, {"bodyParts", json::array({{{"file", path}}})}}));
    EXPECT_EQ(r.error(), "path not allowed on the asset scope: " + path) << path;
  }
  // In order: not an array, a part with neither key, a negative size, and a file that is not a
  // string. All four get one common message.
  for (const json& bad :
       {json("x"), json::array({json::object()}), json::array({{{"size", -1}}}), json::array({{{"file", 3}}})}) {
    auto r = call_service(s, "fetch", config(server.url("/up"), {{"method", "POST"}, {"bodyParts", bad}}));
    EXPECT_EQ(r.error(), "invalid args `bodyParts` for command `fetch`: expected [{size} | {file}] parts")
        << bad.dump();
  }
  // The body may hold a 1 GiB file and its multipart envelope, not more.
  const uint64_t gib = 1ull << 30;
  // Exactly at the limit: 1073741824 + 1048576 bytes. Sizes are merely announced here, so no such
  // amount of data is ever made or moved.
  auto fits = call_service(s, "fetch", config(server.url("/up"), {{"method", "POST"}, {"bodySize", gib + (1 << 20)}}));
  EXPECT_TRUE(fits.ok) << fits.error();
  call_service(s, "fetch_cancel", {{"rid", fits.value["rid"]}});
  // The limit applies to the sum of the parts. Each part alone would fit, but 1 GiB plus 1 MiB
  // plus 1 byte is one byte too many.
  auto over = call_service(
      s, "fetch",
      config(server.url("/up"),
             {{"method", "POST"}, {"bodyParts", json::array({{{"size", gib}}, {{"size", (1 << 20) + 1}}})}}));
  EXPECT_EQ(over.error(), "the request body is larger than 1 GiB");
}

// A file part is opened once and checked as opened: a FIFO or device in the scope is refused at
// once (never waited on), a name cut short by a NUL is refused, and a link in the scope swapped
// to a file outside it sends nothing of that file.
TEST_F(HttpServiceLoopback, FilePartsAreOpenedOnceWithoutWaitingAndWholeNamesOnly) {
  // The handler runs on the server's threads while the test runs on its own, so the list of bodies
  // needs the lock on both sides.
  std::mutex mu;
  std::vector<std::string> bodies;
  server.post("/up", [&](const httplib::Request& q, httplib::Response& r) {
    std::lock_guard lock(mu);
    bodies.push_back(q.body);
    r.set_content("ok", "text/plain");
  });
  TempDir files, outside;
  const std::filesystem::path dir = files.path();
  std::ofstream(dir / "inside.jpg", std::ios::binary) << "inside";
  std::ofstream(dir / "photo.jpg", std::ios::binary) << "photo";
  std::ofstream(outside / "secret.txt", std::ios::binary) << "SECRET";
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
  // here. A plain open would hang the call.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  shell::AssetScope::global().allow_dir(dir, true);
  struct Forget {
    ~Forget() { shell::AssetScope::global().clear(); }
  } forget;
  // The five seconds passed to the call limit how long a file that blocks on opening could hold up
  // the test.
  const auto post = [&](const std::string& path) {
    return call_service(s, "fetch",
                        config(server.url("/up"), {{"method", "POST"}, {"bodyParts", json::array({{{"file", path}}})}}),
                        std::chrono::seconds(5));
  };
  // The pipe passes the scope and fails at the reading, so its message differs from the rest. The
  // third name, passed to a C function, would end at photo.jpg, an allowed file; the `s` suffix
  // keeps its NUL in the string. The last name is relative, and no folder is assumed for it.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {(dir / "pipe.jpg").string(), "unable to read the body file: "},
      {"/dev/zero", "path not allowed on the asset scope: "},
      {(dir / "photo.jpg").string() + "\0.x"s, "path not allowed on the asset scope: "},
      {"photo.jpg", "path not allowed on the asset scope: "},
  };
  for (const auto& [path, why] : refused) {
    SCOPED_TRACE(path);
    const auto r = post(path);
    // The message holds the printable form of the path, since one of these names contains a NUL
    // that must not go raw into a text.
    EXPECT_EQ(r.error(), why + base::printable_path(path));
  }

  // inside.jpg is swapped, as fast as it goes, for a link to the secret and back.
  std::atomic<bool> stop{false};
  // Each round prepares the new entry under a spare name and renames it over the target. A rename
  // replaces the name in one step, so after the first round swap.jpg is at each moment either the
  // real file or the link.
  std::thread swapper([&] {
    const auto target = dir / "swap.jpg";
    while (!stop) {
      // The overloads taking an error code do not throw. A step that fails is simply tried again
      // in the next round, where an exception would end the process from this thread.
      std::error_code ec;
      std::filesystem::create_hard_link(dir / "inside.jpg", dir / "n1", ec);
      std::filesystem::rename(dir / "n1", target, ec);
      std::filesystem::create_symlink(outside / "secret.txt", dir / "n2", ec);
      std::filesystem::rename(dir / "n2", target, ec);
    }
  });
  int sent = 0;
  // The swap can fall between any two steps of a call, so many attempts are needed to hit the
  // moment between the check of a name and the use of its file.
  for (int i = 0; i < 400; ++i) {
    const auto f = post((dir / "swap.jpg").string());
    if (!f.ok) continue;  // the link was in place: refused
    ++sent;
    // The send's own answer is not checked, because what matters is which bytes reached the
    // server. Those are compared once the loop is over.
    call_service(s, "fetch_send", {{"rid", f.value["rid"]}});
    call_service(s, "fetch_cancel_body", {{"rid", f.value["rid"]}});
  }
  stop = true;
  swapper.join();
  std::lock_guard lock(mu);
  // Without this the test would pass emptily if each attempt had met the link and been refused.
  EXPECT_GT(sent, 0);
  for (const auto& b : bodies) EXPECT_EQ(b, "inside");
}

// A request made ready and never sent is ended after the bound, and its files are closed.
TEST_F(HttpServiceLoopback, AnUnsentRequestIsEndedAndItsFilesClosed) {
  TempDir files;
  const std::filesystem::path photo = std::filesystem::path(files.path()) / "foto.jpg";
  std::ofstream(photo, std::ios::binary) << "foto";
  shell::AssetScope::global().allow_file(photo);
  // Both the asset scope and the bound are settings of the whole process. Leaving the bound at 300
  // ms would end requests in later tests that take longer to send theirs.
  struct Restore {
    ~Restore() {
      shell::AssetScope::global().clear();
      set_unsent_request_bound(std::chrono::minutes(5));
    }
  } restore;
  set_unsent_request_bound(std::chrono::milliseconds(300));
  // Counts the descriptors of this process. Listing the folder opens one itself, but that one is
  // in each count alike and drops out of the comparisons.
  const auto open_files = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const size_t before = open_files();
  std::vector<json> rids;
  for (int i = 0; i < 50; ++i) {
    // The 4 announced bytes are never handed over. This keeps each request unsendable, so the
    // polling below can call `fetch_send` without really sending one.
    const auto f = call_service(
        s, "fetch",
        config(server.url("/up"),
               {{"method", "POST"}, {"bodyParts", json::array({{{"file", photo.string()}}, {{"size", 4}}})}}));
    ASSERT_TRUE(f.ok) << f.error();
    rids.push_back(f.value["rid"]);
  }
  // At least one descriptor for each of the 50 requests: the file is opened when the request is
  // made, not when it is sent, which is why forgotten requests must be ended.
  EXPECT_GE(open_files(), before + 50);
  // Asking to send a request whose body never came changes nothing, so it can be asked until every
  // request is gone (a loaded machine ends them late), and then their files must be closed.
  const auto ended = [&] {
    // A request still waiting answers that its body has not arrived, and one that was ended is no
    // longer found. One survivor is enough to go on waiting.
    for (const auto& rid : rids)
      if (call_service(s, "fetch_send", {{"rid", rid}}).error() != "request not found") return false;
    return true;
  };
  // One deadline serves both loops, so the test waits at most about 20 seconds in total for the
  // requests to end and the files to close.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ended() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The files may close a little after their requests are gone, so they are waited for separately.
  // The margin of 5 allows for descriptors opened elsewhere in the process, yet is far below the
  // 50 a leak would leave.
  while (open_files() > before + 5 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(ended());
  EXPECT_LE(open_files(), before + 5);
}

// The page's bytes may come with the fetch call itself: then the request needs no body posts and
// goes out with exactly those bytes in their places between the files.
TEST_F(HttpServiceLoopback, BytesSentWithTheCallAreTheWholePageBody) {
  server.post("/up", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
  TempDir files;
  const std::filesystem::path photo_path = std::filesystem::path(files.path()) / "foto.jpg";
  const std::string photo = testing::generated_body(1 << 20);
  std::ofstream(photo_path, std::ios::binary) << photo;
  shell::AssetScope::global().allow_file(photo_path);
  struct Forget {
    ~Forget() { shell::AssetScope::global().clear(); }
  } forget;
  const auto bytes_of = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  const std::string head = "--b\r\nContent-Disposition: form-data; name=\"photos\"\r\n\r\n", tail = "\r\n--b--\r\n";

  // `bytes` is what the page passes with the call and `arrives` is the full body the server must
  // see. They differ when a file stands between the page's bytes.
  struct Case {
    const char* what;
    json extra;
    std::string bytes;
    std::string arrives;
  };
  // The first body is announced as 5 although it shows four characters: in UTF-8 the á takes two
  // bytes, and sizes count bytes. In the second, head and tail are passed joined, and the part
  // sizes say where to cut them.
  for (const Case& c : std::vector<Case>{
           {"a body of page bytes", {{"bodySize", 5}}, "olá!", "olá!"},
           {"bytes around a file",
            {{"bodyParts",
              json::array({{{"size", head.size()}}, {{"file", photo_path.string()}}, {{"size", tail.size()}}})}},
            head + tail,
            head + photo + tail},
       }) {
    json args = config(server.url("/up"), {{"method", "POST"}});
    for (auto& [k, v] : c.extra.items()) args["clientConfig"][k] = v;
    // The server's record grows across the cases, so each case counts from where the last one
    // ended.
    const size_t before = server.requests().size();
    auto f = call_service_with_bytes(s, "fetch", args, bytes_of(c.bytes));
    ASSERT_TRUE(f.ok) << c.what << ": " << f.error();
    // The body is complete with the call, so no endpoint is given out for further bytes.
    EXPECT_TRUE(f.value["bodyUrl"].is_null()) << c.what;
    // The address for reading the answer is already in the result of `fetch`. It must be the one
    // `fetch_read_body` gives, so a page can use either.
    auto read = call_service(s, "fetch_read_body", {{"rid", f.value["rid"]}});
    EXPECT_EQ(f.value["responseUrl"], read.value["url"]) << c.what;
    auto head_answer = call_service(s, "fetch_send", {{"rid", f.value["rid"]}});
    ASSERT_TRUE(head_answer.ok) << c.what << ": " << head_answer.error();
    EXPECT_EQ(head_answer.value["status"], 200) << c.what;
    call_service(s, "fetch_cancel_body", {{"rid", f.value["rid"]}});
    ASSERT_EQ(server.requests().size(), before + 1) << c.what;
    EXPECT_TRUE(server.requests().back().body == c.arrives) << c.what;
  }

  // Bytes that are not the announced body are refused, and nothing is sent.
  const size_t sent = server.requests().size();
  // "four" is 4 bytes: one fewer than the 5 announced, then one more than the 3. The last two
  // announce no page bytes at all, once with no body and once with a body made of a file alone.
  for (const auto& [extra, bytes] : std::vector<std::pair<json, std::string>>{
           {{{"bodySize", 5}}, "four"},
           {{{"bodySize", 3}}, "four"},
           {json::object(), "no body announced"},
           {{{"bodyParts", json::array({{{"file", photo_path.string()}}})}}, "only a file"}}) {
    json args = config(server.url("/up"), {{"method", "POST"}});
    for (auto& [k, v] : extra.items()) args["clientConfig"][k] = v;
    EXPECT_EQ(call_service_with_bytes(s, "fetch", args, bytes_of(bytes)).error(),
              "the bytes sent with the request are not the body announced")
        << extra.dump();
  }
  EXPECT_EQ(server.requests().size(), sent);
}

// The page's bytes handed to bodyUrl piece by piece (by message) go out whole and in order; a
// piece that does not fit, or comes when the request takes none, is refused with its status.
TEST_F(HttpServiceLoopback, BodyPiecesHandedToTheRequestGoOutInOrder) {
  server.post("/up", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
  const std::string body = testing::generated_body((1 << 20) + 7);
  // Returns the rid and the path part of `bodyUrl`. `take_request_bytes` is given a path, so the
  // scheme and host are cut off the front.
  const auto make = [&](uint64_t size) {
    auto f = call_service(s, "fetch", config(server.url("/up"), {{"method", "POST"}, {"bodySize", size}}));
    EXPECT_TRUE(f.ok) << f.error();
    const std::string url = f.value["bodyUrl"].get<std::string>();
    return std::pair{f.value["rid"], url.substr(std::string("app://localhost").size())};
  };
  // each piece a file of its own, closed once handed over (the request keeps what it needs)
  const auto piece = [](const std::string& path, std::string_view bytes) {
    const int fd = ::memfd_create("piece", MFD_CLOEXEC);
    // After the write the descriptor's offset stands at the end of the bytes. The receiver must
    // therefore read from the start by position and not from where the descriptor happens to be.
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const auto a = take_request_bytes(path, fd, bytes.size());
    ::close(fd);
    // Status and text are joined with a blank, so a success without text reads "200 " with the
    // blank at its end.
    return std::to_string(a.status) + " " + a.text;
  };

  // The body is 1048583 bytes, 1 MiB plus 7, and is handed over as those two pieces.
  const auto [rid, path] = make(body.size());
  const std::string token = path.substr(std::string("/__kestro/http/").size(), 32);
  // Three paths that must find nothing: a token no request holds, a real token with the ending of
  // the answer, and a real token with no ending. None of them may count towards the body.
  EXPECT_EQ(piece("/__kestro/http/" + std::string(32, 'f') + "/request", "x"), "404 unknown request");
  EXPECT_EQ(piece("/__kestro/http/" + token + "/response", "x"), "404 unknown request");
  EXPECT_EQ(piece("/__kestro/http/" + token, "x"), "404 unknown request");
  EXPECT_EQ(piece(path, std::string_view(body).substr(0, 1 << 20)), "200 ");
  // An empty piece is accepted and changes nothing, and the send right after it still lacks the
  // last 7 bytes.
  EXPECT_EQ(piece(path, ""), "200 ");
  EXPECT_EQ(call_service(s, "fetch_send", {{"rid", rid}}).error(), "the request body has not arrived");
  EXPECT_EQ(piece(path, std::string_view(body).substr(1 << 20)), "200 ");
  EXPECT_EQ(piece(path, "x"), "409 the request takes no body now");  // whole already
  auto sent = call_service(s, "fetch_send", {{"rid", rid}});
  ASSERT_TRUE(sent.ok) << sent.error();
  call_service(s, "fetch_cancel_body", {{"rid", rid}});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].body == body);
  // Giving up the answer's body ended the request, so the path that said 409 a moment ago is now
  // unknown.
  EXPECT_EQ(piece(path, "x"), "404 unknown request");  // the request is over

  // Byte parts around a file, handed in pieces that do not fall on the parts' edges: each part
  // takes its own bytes from across the pieces.
  TempDir files;
  const std::filesystem::path photo_path = std::filesystem::path(files.path()) / "foto.jpg";
  const std::string photo = testing::generated_body(300000);
  std::ofstream(photo_path, std::ios::binary) << photo;
  shell::AssetScope::global().allow_file(photo_path);
  struct Forget {
    ~Forget() { shell::AssetScope::global().clear(); }
  } forget;
  const std::string head = "--b\r\nContent-Disposition: form-data; name=\"photos\"\r\n\r\n", tail = "\r\n--b--\r\n";
  // The page hands over its own bytes alone, with head and tail back to back. The file's place
  // between them is known from the part sizes.
  const std::string page_bytes = head + tail;
  auto m = call_service(
      s, "fetch",
      config(server.url("/up"),
             {{"method", "POST"},
              {"bodyParts",
               json::array({{{"size", head.size()}}, {{"file", photo_path.string()}}, {{"size", tail.size()}}})}}));
  ASSERT_TRUE(m.ok) << m.error();
  const std::string m_path = m.value["bodyUrl"].get<std::string>().substr(std::string("app://localhost").size());
  // With a head of H bytes the pieces cover 0 to 7, 7 to H+2, nothing, and H+2 to the end. The
  // second one carries the last of the head and the first two bytes of the tail, so it must be
  // split around the file.
  for (const auto& [from, n] : {std::pair<size_t, size_t>{0, 7},
                                {7, head.size() - 5},
                                {head.size() + 2, 0},
                                {head.size() + 2, page_bytes.size() - head.size() - 2}})
    EXPECT_EQ(piece(m_path, std::string_view(page_bytes).substr(from, n)), "200 ") << from;
  auto m_head = call_service(s, "fetch_send", {{"rid", m.value["rid"]}});
  ASSERT_TRUE(m_head.ok) << m_head.error();
  call_service(s, "fetch_cancel_body", {{"rid", m.value["rid"]}});
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(server.requests()[1].body == head + photo + tail);

  // More than announced: refused, and the request is never sent with part of it.
  const auto [over_rid, over_path] = make(3);
  EXPECT_EQ(piece(over_path, "ab"), "200 ");
  // Two bytes are in and 3 were announced, so two more would make 4. The piece is refused whole;
  // its first byte is not taken to fill the gap.
  EXPECT_EQ(piece(over_path, "cd"), "413 the request body is larger than announced");
  // This one byte would have fitted before, but the overrun has spoiled the request for good. The
  // send below reports the same reason.
  EXPECT_EQ(piece(over_path, "c"), "409 the request takes no body now");
  EXPECT_EQ(call_service(s, "fetch_send", {{"rid", over_rid}}).error(), "the request body is larger than announced");
  call_service(s, "fetch_cancel", {{"rid", over_rid}});
  // A request without page bytes takes none.
  auto plain = call_service(s, "fetch", config(server.url("/up")));
  ASSERT_TRUE(plain.ok);
  EXPECT_TRUE(plain.value["bodyUrl"].is_null());
  EXPECT_EQ(server.requests().size(), 2u);
  call_service(s, "fetch_cancel", {{"rid", plain.value["rid"]}});
}

// Header names and methods must be tokens: a name with a blank or tab before the colon would
// pass a comparison with the reserved names and still reach the server as one of them.
TEST_F(HttpServiceLoopback, HeaderNamesAndMethodsMustBeTokens) {
  server.script("/m", {Reply::ok("ok"), Reply::ok("ok"), Reply::ok("ok"), Reply::ok("ok")});
  auto with_header = [&](const std::string& name, const std::string& value) {
    return config(server.url("/m"), {{"headers", json::array({json::array({name, value})})}});
  };
  // Blanks at either end, an empty name, a colon, a letter outside ASCII, a NUL and separators.
  // The length given to the string with the NUL keeps it whole, as it would otherwise stop after
  // the X.
  for (const std::string& name : std::vector<std::string>{"Host ", "Host\t", "Transfer-Encoding ", " Host", "", "X A",
                                                          "X:A", "X-Ä", std::string("X\0A", 3), "(X)", "X/Y"}) {
    auto a = call_service(s, "fetch", with_header(name, "evil"));
    EXPECT_FALSE(a.ok) << "[" << name << "]";
    if (!a.ok) {
      // A search backwards from position 0 can match at the start alone, so this tests the
      // beginning of the message and leaves the rest open.
      EXPECT_EQ(a.error().rfind("invalid header: ", 0), 0u) << a.error();
    }
  }
  // The rule holds for values too: a NUL in one is refused although the name is in order.
  EXPECT_FALSE(call_service(s, "fetch", with_header("X-A", std::string("a\0b", 3))).ok);
  for (const std::string method : {"", " ", "GE T", "GET\r\n", "G/T", "GET\t", "PÖST"}) {
    auto a = call_service(s, "fetch", config(server.url("/m"), {{"method", method}}));
    EXPECT_FALSE(a.ok) << "[" << method << "]";
  }
  EXPECT_EQ(server.count("/m"), 0u);

  // Token names pass; the reserved ones among them never reach the wire from the page.
  auto head = send(
      config(server.url("/m"),
             {{"method", "get"},
              {"headers", json::array({json::array({"X-Odd_1!#$%&'*+.^`|~", "v"}), json::array({"HOST", "evil.test"}),
                                       json::array({"transfer-encoding", "chunked"})})}}));
  ASSERT_EQ(head.value("status", 0), 200) << head.dump();
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The page asked for "get" and the server sees the method in upper case.
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].headers.count("x-odd_1!#$%&'*+.^`|~"), 1u);
  // Exactly one Host header, the transfer's own. The page's value is dropped without an error,
  // neither replacing it nor going out beside it.
  ASSERT_EQ(reqs[0].headers.count("host"), 1u);
  EXPECT_NE(reqs[0].headers.find("host")->second, "evil.test");
  EXPECT_EQ(reqs[0].headers.count("transfer-encoding"), 0u);
}

TEST_F(HttpServiceLoopback, ACancelledRequestAnswersCancelled) {
  server.script("/slow", {Reply::ok("late").after(std::chrono::milliseconds(3000))});
  auto f = call_service(s, "fetch", config(server.url("/slow")));
  ASSERT_TRUE(f.ok);
  // `fetch_send` holds the calling thread until the head arrives, so the cancel has to come from
  // another one. The 200 ms let the request get on its way first.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    call_service(s, "fetch_cancel", {{"rid", f.value["rid"]}});
  });
  const auto start = std::chrono::steady_clock::now();
  auto head = call_service(s, "fetch_send", {{"rid", f.value["rid"]}});
  canceller.join();
  EXPECT_FALSE(head.ok);
  EXPECT_EQ(head.error(), "Request canceled");
  // The server answers after 3000 ms, so returning within 2500 shows that the cancel ended the
  // wait and not the late answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

// A sender's next request waits in the shell and goes the moment its current one is answered.
class HttpServiceChain : public HttpServiceLoopback {
 protected:
  using Clock = std::chrono::steady_clock;
  // Guards `arrived` and `answered_slow`, which the handlers write on the server's threads and the
  // tests read on theirs.
  std::mutex mu;
  std::map<std::string, Clock::time_point> arrived;  // path → when the server saw it
  Clock::time_point answered_slow;

  void SetUp() override {
    // /slow/<status>: answers that status after 500 ms (/slower/: 3 s); /next/<name>: at once
    server.get(R"(/slow(er)?/(\d+))", [this](const httplib::Request& q, httplib::Response& r) {
      note(q.path);
      std::this_thread::sleep_for(std::chrono::milliseconds(q.matches[1].length() > 0 ? 3000 : 500));
      {
        // The time is taken before the answer leaves the handler. A follower sent because of that
        // answer must therefore arrive at this time or later, which makes the comparison exact and
        // free of tolerances.
        std::lock_guard lock(mu);
        answered_slow = Clock::now();
      }
      r.status = std::stoi(q.matches[2]);
      r.set_content("slow", "text/plain");
    });
    server.get(R"(/next/(\w+))", [this](const httplib::Request& q, httplib::Response& r) {
      note(q.path);
      r.set_content("next", "text/plain");
    });
  }
  void note(const std::string& path) {
    std::lock_guard lock(mu);
    arrived[path] = Clock::now();
  }
  bool seen(const std::string& path) {
    std::lock_guard lock(mu);
    return arrived.count(path) > 0;
  }
  // Makes a request ready and returns its rid without sending it. The tests decide when it goes
  // and what it follows.
  uint64_t made(const std::string& path) {
    auto f = call_service(s, "fetch", config(server.url(path)));
    EXPECT_TRUE(f.ok) << f.error();
    return f.value["rid"].get<uint64_t>();
  }
  // fetch_send of rid after `after`, answered on another thread
  std::future<testing::ServiceAnswer> send_after(uint64_t rid, uint64_t after) {
    return std::async(std::launch::async, [this, rid, after] {
      return call_service(s, "fetch_send", {{"rid", rid}, {"after", after}});
    });
  }
  // Takes a rid and hides the base fixture's `send`, which takes the arguments of a fetch.
  std::future<testing::ServiceAnswer> send(uint64_t rid) {
    return std::async(std::launch::async, [this, rid] { return call_service(s, "fetch_send", {{"rid", rid}}); });
  }
  // gives the shell time to take a send (a send taken late changes no outcome checked here)
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

  // a is on its way to `first`; b waits to follow a, c to follow b
  struct Three {
    uint64_t a, b, c;
    std::future<testing::ServiceAnswer> head_a, head_b, head_c;
  };
  Three three_in_a_chain(const std::string& first) {
    // The three are made before any is sent, because a follower must be able to name the rid of
    // the one before it. Braces evaluate their entries from left to right, so the futures start
    // out empty after the three calls.
    Three t{made(first), made("/next/b"), made("/next/c"), {}, {}, {}};
    t.head_a = send(t.a);
    settle();
    t.head_b = send_after(t.b, t.a);
    settle();
    t.head_c = send_after(t.c, t.b);  // a follower of a request that itself waits
    return t;
  }
};

TEST_F(HttpServiceChain, AFollowerGoesTheMomentTheEarlierRequestIsAnsweredWithSuccess) {
  Three t = three_in_a_chain("/slow/200");
  ASSERT_EQ(t.head_a.get().value["status"], 200);
  const auto b_answer = t.head_b.get(), c_answer = t.head_c.get();
  ASSERT_TRUE(b_answer.ok) << b_answer.error();
  ASSERT_TRUE(c_answer.ok) << c_answer.error();
  EXPECT_EQ(b_answer.value["status"], 200);
  EXPECT_EQ(c_answer.value["status"], 200);
  // The answers of all three are in by now. The lock is still needed to read what the server's
  // threads wrote.
  std::lock_guard lock(mu);
  // no earlier than the answer, with no call from the page in between
  EXPECT_GE(arrived["/next/b"], answered_slow);
  EXPECT_GE(arrived["/next/c"], arrived["/next/b"]);
}

TEST_F(HttpServiceChain, AFollowerOfAFailedRequestIsNotSentAndCanBeSentLater) {
  const std::string not_sent = "the request was not sent: ";
  // `earlier` runs inside the loop, just before the followers are made, so that its timing fits
  // the case. It returns the rid to follow.
  struct Case {
    std::string name;
    std::function<uint64_t()> earlier;  // the request to follow, on its way or over
  };
  // Holds the pending answer of the earlier request in the cases where it is still running. It
  // lives outside the lambdas, since dropping such a future would block until that answer came.
  std::future<testing::ServiceAnswer> on_its_way;
  const std::vector<Case> cases = {
      {"answered 500 while the follower waits",
       [&] {
         const uint64_t a = made("/slow/500");
         on_its_way = send(a);
         settle();
         return a;
       }},
      {"answered 404 before the follower came",
       [&] {
         const uint64_t a = made("/slow/404");
         EXPECT_EQ(send(a).get().value["status"], 404);
         call_service(s, "fetch_cancel_body", {{"rid", a}});
         return a;
       }},
      {"cancelled while the follower waits",
       [&] {
         const uint64_t a = made("/slower/200");
         on_its_way = send(a);
         settle();
         // The follower is sent after this lambda has returned, so the cancel must come later and
         // from another thread. Cancelling here directly would test a request that was already
         // over.
         std::thread([this, a] {
           settle();
           call_service(s, "fetch_cancel", {{"rid", a}});
         }).detach();
         return a;
       }},
      {"never sent", [&] { return made("/next/never"); }},
      {"unknown", [] { return uint64_t{987654}; }},
  };
  // The same outcome is required for each way of failing: the follower is told it was not sent,
  // and so is the one behind it, though that one's own predecessor never ran.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint64_t a = k.earlier();
    const uint64_t b = made("/next/b"), c = made("/next/c");
    auto head_b = send_after(b, a);
    settle();
    auto head_c = send_after(c, b);
    const auto b_answer = head_b.get(), c_answer = head_c.get();
    EXPECT_FALSE(b_answer.ok);
    EXPECT_TRUE(b_answer.error().starts_with(not_sent)) << b_answer.error();
    EXPECT_FALSE(c_answer.ok);  // nor does the one that was to follow it
    EXPECT_TRUE(c_answer.error().starts_with(not_sent)) << c_answer.error();
    EXPECT_FALSE(seen("/next/b"));
    EXPECT_FALSE(seen("/next/c"));
    // Waits until the earlier request is over and empties the future, so that the next case finds
    // it invalid unless it sets a new one.
    if (on_its_way.valid()) on_its_way.get();
    // the page sends them at their turn
    auto again = call_service(s, "fetch_send", {{"rid", b}});
    ASSERT_TRUE(again.ok) << again.error();
    EXPECT_EQ(again.value["status"], 200);
    EXPECT_TRUE(seen("/next/b"));
    // The second follower is not sent in this round, so it is ended here instead of waiting for
    // its bound.
    call_service(s, "fetch_cancel", {{"rid", c}});
    std::lock_guard lock(mu);
    // The paths are the same in each case, so without this the next round would take this round's
    // /next/b for a follower sent by mistake.
    arrived.clear();
  }
}

TEST_F(HttpServiceChain, AFollowerOfARequestAlreadyOverGoesAtOnce) {
  const uint64_t a = made("/next/a");
  ASSERT_EQ(send(a).get().value["status"], 200);
  call_service(s, "fetch_cancel_body", {{"rid", a}});  // the page is done with it: it is forgotten
  const uint64_t b = made("/next/b");
  // The earlier rid is forgotten, yet its success still counts. The 404 case above forgets its
  // request in the same way and is refused, so the outcome must outlive the request itself.
  auto answer = send_after(b, a).get();
  ASSERT_TRUE(answer.ok) << answer.error();
  EXPECT_EQ(answer.value["status"], 200);
}

TEST_F(HttpServiceChain, CancellingAWaitingFollowerAnswersItsSendAndReleasesTheNext) {
  Three t = three_in_a_chain("/slower/200");
  // Lets the third send be taken before the second is cancelled, so that it is really waiting
  // behind it.
  settle();
  call_service(s, "fetch_cancel", {{"rid", t.b}});
  EXPECT_EQ(t.head_b.get().error(), "Request canceled");
  EXPECT_TRUE(t.head_c.get().error().starts_with("the request was not sent: "));
  // The first request is untouched by the cancel and answers after its 3 seconds. Waiting for it
  // before the two checks below matters, as its success is the moment a follower still queued
  // would go.
  EXPECT_EQ(t.head_a.get().value["status"], 200);
  EXPECT_FALSE(seen("/next/b"));
  EXPECT_FALSE(seen("/next/c"));
}

TEST(HttpServiceBodyPipe, CarriesTheBodyInOrderWithBackpressureAndEndsWithItsOutcome) {
  // The pipe holds 64 KiB and the body is 400000 bytes, about six times as much. The writer must
  // therefore stop and wait for the reader again and again.
  BodyPipe pipe(64 * 1024, std::chrono::milliseconds(2000));
  std::string sent;
  // Each block of 1000 bytes is a single letter, going through the alphabet, so a lost or swapped
  // block shows in the comparison.
  for (int i = 0; i < 400; ++i) sent += std::string(1000, static_cast<char>('a' + i % 26));
  std::thread writer([&] {
    for (size_t off = 0; off < sent.size(); off += 1000) ASSERT_TRUE(pipe.write(sent.data() + off, 1000));
    // A text given to `finish` marks the transfer as failed. It is called after the last write, so
    // the reader must first get all 400000 bytes and then the error.
    pipe.finish("connection reset");
  });
  pipe.attach();
  std::string got, error;
  char buf[7000];
  long n;
  while ((n = pipe.read(buf, sizeof buf, error, nullptr)) > 0) got.append(buf, static_cast<size_t>(n));
  writer.join();
  // The loop stops at 0 or below. The return of -1 is what tells a failure from an ordinary end,
  // and `error` then holds the reason.
  EXPECT_EQ(n, -1);
  EXPECT_EQ(error, "connection reset");  // a failed transfer is never read as a complete body
  EXPECT_EQ(got, sent);
}

TEST(HttpServiceBodyPipe, TheWriterStopsWhenNobodyReadsOrTheReaderLeaves) {
  {
    // The first write fills the 1024 bytes exactly, so the second finds no room. It must wait out
    // the 200 ms and then fail; the check asks for 150 to leave some slack for the clock.
    BodyPipe pipe(1024, std::chrono::milliseconds(200));
    std::string chunk(1024, 'x');
    EXPECT_TRUE(pipe.write(chunk.data(), chunk.size()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pipe.write(chunk.data(), chunk.size()));  // full, and no reader ever came
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  }
  {
    // The limit of 5 seconds is far longer than the 100 ms after which the reader leaves. The
    // blocked write is meant to be woken by `close_reader`, not by its own timeout.
    BodyPipe pipe(1024, std::chrono::milliseconds(5000));
    pipe.attach();
    std::string chunk(1024, 'x');
    EXPECT_TRUE(pipe.write(chunk.data(), chunk.size()));
    std::thread leaver([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pipe.close_reader();
    });
    EXPECT_FALSE(pipe.write(chunk.data(), chunk.size()));
    leaver.join();
  }
  {
    BodyPipe pipe;
    // Cancelled before anyone reads and without a writer: the read must return at once with the
    // reason, where waiting for data would never end.
    pipe.cancel();
    std::string error;
    char c;
    EXPECT_EQ(pipe.read(&c, 1, error, nullptr), -1);
    EXPECT_EQ(error, "Request canceled");
  }
}

}  // namespace
}  // namespace kestro::shell::services
