// Whole-file downloads with retries, download_file_to and download_photos_zip, through the
// command bridge against a loopback HTTPS server under the real download host names.
#include "downloads/downloads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/error.h"
#include "downloads/download_env.h"
#include "downloads/zip_test_util.h"

namespace kestro::downloads {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using Clock = std::chrono::steady_clock;

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string rather than an error, so a missing download shows up as a failed comparison with the
// expected body.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The environment parameter has no name because nothing is read from it: it only makes the caller
// hold a live DownloadEnv. build_download_client() takes no arguments, so the settings come from
// the scope in force, and building a client per call lets a later configure() or nested scope take
// effect. The view is copied into a string within the same statement, before the fetch result it
// looks into is destroyed.
std::string fetch(DownloadEnv&, const std::string& url, const std::string& label = "a.jpg") {
  auto client = build_download_client();
  return std::string(fetch_with_retries(*client, url, label).view());
}

// Turns the expected CommandError into its text, so tests can compare whole messages. The
// placeholder returned after a fetch that succeeds matches no expected message, which makes an
// unexpected success fail readably. Other exception types are not caught and reach the test
// framework.
std::string fetch_error(DownloadEnv& env, const std::string& url, const std::string& label = "a.jpg") {
  try {
    fetch(env, url, label);
  } catch (const CommandError& e) {
    return e.what();
  }
  return "<no error>";
}

// Collects the arrival times of the requests for one path, in the order of the server's log. Gaps
// between neighbours therefore cover the retry pause plus the time needed to send the next
// request.
std::vector<Clock::time_point> times_of(const testing::TestServer& srv, const std::string& path) {
  std::vector<Clock::time_point> out;
  for (const auto& r : srv.requests())
    if (r.path == path) out.push_back(r.at);
  return out;
}

// Separates final answers from retried ones: a 404 ends the fetch after one request, while a 503
// uses up all three attempts before its status is reported.
TEST(DownloadFetch, NotFoundOnceServerErrorsThreeTimesWithThePauses) {
  DownloadEnv env(600ms);  // the shipped pause
  env.server.script("/404.jpg", {Reply::status_only(404)});
  // One scripted reply is enough for the three attempts, because the server goes on giving the
  // last reply of a script.
  env.server.script("/503.jpg", {Reply::status_only(503)});

  EXPECT_EQ(fetch_error(env, env.url("/404.jpg")), "HTTP 404 ao baixar a.jpg");
  EXPECT_EQ(env.server.count("/404.jpg"), 1u);

  EXPECT_EQ(fetch_error(env, env.url("/503.jpg"), "b.jpg"), "HTTP 503 ao baixar b.jpg");
  auto t = times_of(env.server, "/503.jpg");
  // Three requests give the two gaps measured below. This has to be an ASSERT, since t[1] and t[2]
  // would be out of range if fewer had arrived.
  ASSERT_EQ(t.size(), 3u);
  // The pauses are at least 1× and 2× the setting; the ceilings leave room for a busy machine's
  // reconnection (seconds at a load of 80 on 8 cores) and still catch a pause far too long.
  EXPECT_GE(t[1] - t[0], 600ms);
  EXPECT_LT(t[1] - t[0], 600ms + 3s);
  EXPECT_GE(t[2] - t[1], 1200ms);
  EXPECT_LT(t[2] - t[1], 1200ms + 3s);
}

TEST(DownloadFetch, SendFailuresAndCutBodiesAreRetriedThenReported) {
  DownloadEnv env;
  // Refused first, then a server comes up on that port.
  const uint16_t port = testing::unused_port();
  // Starts from a copy of the settings the environment installed, so the test CA and the host
  // mappings stay in force. The nested scope is declared after env and is therefore destroyed
  // before it, which unwinds the scopes in reverse order.
  DownloadSettings s = *download_settings();
  s.retry_pause = 300ms;
  s.resolve.push_back("late.kestrolumivarda.app:" + std::to_string(port) + ":127.0.0.1");
  ScopedDownloadSettings scope(s);
  std::unique_ptr<testing::TestServer> late;
  // The first attempt at about 0 ms is refused, the server comes up at about 100 ms, and the
  // second attempt, after the 300 ms pause, finds it. The server must start well within the pause,
  // or the second attempt is refused as well.
  std::thread starter([&] {
    std::this_thread::sleep_for(100ms);
    late = std::make_unique<testing::TestServer>(testing::TestServer::Scheme::Https, port);
    late->script("/x.jpg", {Reply::ok("second attempt")});
  });
  const std::string url = "https://late.kestrolumivarda.app:" + std::to_string(port) + "/x.jpg";
  std::string body;
  // The error is caught here so that the join below is reached. Leaving the scope with a joinable
  // std::thread would terminate the whole test program.
  try {
    body = fetch(env, url);
  } catch (const CommandError& e) {
    ADD_FAILURE() << e.what();
  }
  // The thread writes late, so it has to be joined before late is read. The join also makes the
  // new server visible to this thread.
  starter.join();
  EXPECT_EQ(body, "second attempt");
  // One request, not two: the refused first attempt never got as far as a server that could count
  // it.
  EXPECT_EQ(late->count("/x.jpg"), 1u);

  // Every attempt refused: the third attempt's message.
  const std::string dead_port = std::to_string(testing::unused_port());
  const std::string dead = "https://fotos.kestrolumivarda.app:" + dead_port + "/a.jpg";
  DownloadSettings s2 = *download_settings();
  s2.retry_pause = 10ms;
  // Mappings are keyed by host and port. The environment's own entries cover its server's port, so
  // this host needs another entry for the unused one.
  s2.resolve.push_back("fotos.kestrolumivarda.app:" + dead_port + ":127.0.0.1");
  {
    ScopedDownloadSettings scope2(s2);
    const std::string msg = fetch_error(env, dead);
    // Only the start is compared, as the rest of the message holds a port that changes from run to
    // run. rfind with position 0 returns 0 exactly when the text begins with the given prefix.
    EXPECT_EQ(
        msg.rfind("Falha ao conectar (a.jpg): error sending request for url (https://fotos.kestrolumivarda.app:", 0),
        0u)
        << msg;
  }

  // A body cut short on every attempt.
  Reply cut = Reply::generated(100000);
  // The reply is generated for 100000 bytes but the connection ends after 5000, so the failure
  // comes while the body is read, after a good status.
  cut.cut_after = 5000;
  env.server.script("/cut.jpg", {cut});
  const std::string msg = fetch_error(env, env.url("/cut.jpg"), "c.jpg");
  EXPECT_EQ(msg, "Falha ao baixar c.jpg: error reading response body for url (" + env.url("/cut.jpg") + ")");
  // A body that breaks off is retried like a failed connection, although the server had already
  // answered. Its message has other wording than the connection failures above.
  EXPECT_EQ(env.server.count("/cut.jpg"), 3u);
}

// Follows redirects up to the limit, one past it, and to targets that are not allowed. All the
// host names lead to the same server and port, so request counts go by path alone, whichever host
// was asked.
TEST(DownloadFetch, RedirectChainsOnAndOffTheList) {
  DownloadEnv env;
  const std::string port = std::to_string(env.server.port());
  auto host_url = [&](const std::string& host, const std::string& path) { return env.url(path, host); };
  // /c0 -> /c1 -> /c2 -> /c3 -> /c4 -> /final across allowed hosts: 4 redirects.
  const std::vector<std::string> hosts = {"cdn.kestrolumivarda.app", "kestrolumivarda.com.br", "bucket.amazonaws.com",
                                          "d1.cloudfront.net"};
  for (int i = 0; i < 4; ++i)
    env.server.script("/c" + std::to_string(i),
                      {Reply::redirect(302, host_url(hosts[i], "/c" + std::to_string(i + 1)))});
  // The fourth redirect lands here: /c0 to /c1, /c1 to /c2, /c2 to /c3 and /c3 to /c4. That is
  // exactly the limit, so the body is delivered.
  env.server.script("/c4", {Reply::ok("at the end")});
  EXPECT_EQ(fetch(env, env.url("/c0")), "at the end");

  // One more hop is a fifth redirect: refused, and tried three times.
  env.server.script("/c4", {Reply::redirect(307, host_url("cdn.kestrolumivarda.app", "/c5"))});
  env.server.script("/c5", {Reply::ok("too far")});
  // The message names the address that answered with the refused redirect, /c4 on its own host,
  // and neither the start of the chain nor the target.
  EXPECT_EQ(fetch_error(env, env.url("/c0")), "Falha ao conectar (a.jpg): error following redirect for url (" +
                                                  host_url("d1.cloudfront.net", "/c4") + ")");
  EXPECT_EQ(env.server.count("/c0"), 4u);  // 1 + 3
  // The rule is applied before the next request goes out, so the target never sees one.
  EXPECT_EQ(env.server.count("/c5"), 0u);

  // Off the list, and to http on the same host.
  env.server.script("/off", {Reply::redirect(302, host_url("evil.example.test", "/x"))});
  env.server.script("/plain", {Reply::redirect(302, "http://fotos.kestrolumivarda.app:" + port + "/x")});
  env.server.script("/x", {Reply::ok("should not be fetched")});
  EXPECT_EQ(fetch_error(env, env.url("/off")).rfind("Falha ao conectar (a.jpg): error following redirect", 0), 0u);
  EXPECT_EQ(fetch_error(env, env.url("/plain")).rfind("Falha ao conectar (a.jpg): error following redirect", 0), 0u);
  // A redirect refused because of its target is retried like one refused for its hop count, which
  // gives three requests each time.
  EXPECT_EQ(env.server.count("/off"), 3u);
  EXPECT_EQ(env.server.count("/x"), 0u);
}

// Checks the size cap both ways it can be hit: from the announced length before the body is read,
// and from the running count when no length is announced.
TEST(DownloadFetch, SizeCapByAnnouncedLengthAndByStream) {
  DownloadEnv env;
  // The shipped 1 GiB cap, by the announced length: nothing is read.
  Reply huge = Reply::generated((uint64_t(1) << 30) + 1);
  env.server.script("/huge.jpg", {huge});
  EXPECT_EQ(fetch_error(env, env.url("/huge.jpg")), "Arquivo a.jpg excede o limite permitido.");
  // A file over the cap is a final answer and is not retried, since asking again would give the
  // same size.
  EXPECT_EQ(env.server.count("/huge.jpg"), 1u);

  // The same rule with a small cap, so no test holds a gigabyte: at the cap passes, one byte more fails.
  env.configure(40ms, 100000);
  env.server.script("/exact-len.jpg", {Reply::generated(100000)});
  // The second argument leaves out the announced length and sends the body in chunks, so the cap
  // can only be applied while the bytes arrive.
  env.server.script("/exact-chunked.jpg", {Reply::generated(100000, true)});
  env.server.script("/over-len.jpg", {Reply::generated(100001)});
  env.server.script("/over-chunked.jpg", {Reply::generated(100001, true)});
  EXPECT_EQ(fetch(env, env.url("/exact-len.jpg")), testing::generated_body(100000));
  EXPECT_EQ(fetch(env, env.url("/exact-chunked.jpg")), testing::generated_body(100000));
  EXPECT_EQ(fetch_error(env, env.url("/over-len.jpg")), "Arquivo a.jpg excede o limite permitido.");
  EXPECT_EQ(fetch_error(env, env.url("/over-chunked.jpg")), "Arquivo a.jpg excede o limite permitido.");
  // Going over the cap in the middle of the body also ends the fetch at once, unlike a body that
  // was cut short.
  EXPECT_EQ(env.server.count("/over-chunked.jpg"), 1u);
}

// Runs the command once over an existing file and then through its failures. It checks the reply,
// the bytes on disk and the name each message uses.
TEST(DownloadFileTo, SavesOverwritesAndNamesTheFileInMessages) {
  DownloadEnv env;
  env.server.script("/a.jpg", {Reply::generated(250000)});
  env.server.script("/missing.jpg", {Reply::status_only(404)});
  const std::string dest = env.home / "out.jpg";
  { std::ofstream(dest) << "old content"; }
  auto ok = testing::call(env.table, "download_file_to", {{"url", env.url("/a.jpg")}, {"destPath", dest}});
  ASSERT_TRUE(ok.ok) << ok.error();
  // The command answers with the number of bytes saved, which here is the full generated body.
  EXPECT_EQ(ok.value, 250000);
  EXPECT_EQ(slurp(dest), testing::generated_body(250000));

  // Puts known content back so that the failing calls can be shown to leave the file alone. The
  // temporary stream closes at the end of this statement, which flushes the text before the calls
  // below run.
  std::ofstream(dest, std::ios::trunc) << "keep me";
  struct Case {
    std::string url, dest, message;
  };
  // The name in a message is the last part of destPath, split at both kinds of slash:
  // "C:\Fotos\a.jpg" gives "a.jpg" even on a system that uses only forward slashes, and a path
  // ending in "/" gives an empty name. The two URL failures carry no file name. The last case
  // downloads correctly and fails only when saving.
  for (const Case& c : {
           Case{env.url("/missing.jpg"), dest, "HTTP 404 ao baixar out.jpg"},
           Case{env.url("/missing.jpg"), "C:\\Fotos\\a.jpg", "HTTP 404 ao baixar a.jpg"},
           Case{env.url("/missing.jpg"), env.home.path() + "/", "HTTP 404 ao baixar "},
           Case{"http://fotos.kestrolumivarda.app/a.jpg", dest, "O domínio informado não é permitido para download."},
           Case{"fotos/a.jpg", dest, "URL de download inválida."},
           Case{env.url("/a.jpg"), env.home / "no/such/dir/a.jpg",
                "Não foi possível salvar: No such file or directory (os error 2)"},
       }) {
    auto r = testing::call(env.table, "download_file_to", {{"url", c.url}, {"destPath", c.dest}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), c.message) << c.url << " -> " << c.dest;
  }
  // None of the failing calls aimed at this path may truncate it. An implementation that opened
  // the destination before it had the download would lose the old content here.
  EXPECT_EQ(slurp(dest), "keep me");
}

// The name is the part after the last slash of either kind, with control characters dropped, and
// it falls back to foto.jpg when nothing usable is left.
TEST(DownloadZipNames, EntryNamesAreCleanedAndShortened) {
  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += "\xc3\xa9";  // 200 two-byte characters
  struct Case {
    std::string given, stored;
  };
  // Controls go even when they are encoded as two bytes, as with \xc2\x85. The long name shrinks
  // from 400 bytes to 360, which is 180 whole characters, so no character is split. Blank names,
  // "." and ".." take the fallback, but " . " stays as given: surrounding spaces are kept, so it
  // is neither blank nor exactly a dot.
  for (const Case& c : {
           Case{"a/b\\c.jpg", "c.jpg"},
           Case{"foto\t1\n.jpg", "foto1.jpg"},
           Case{"x\x7f"
                "y\xc2\x85z\xc2\x9f.jpg",
                "xyz.jpg"},
           Case{long_name, long_name.substr(0, 360)},
           Case{"   ", "foto.jpg"},
           Case{"", "foto.jpg"},
           Case{".", "foto.jpg"},
           Case{"..", "foto.jpg"},
           Case{"pasta/", "foto.jpg"},
           Case{"\t\n", "foto.jpg"},
           Case{"\xe3\x80\x80", "foto.jpg"},  // ideographic space only
           Case{" . ", " . "},
           Case{" a.jpg ", " a.jpg "},
       }) {
    EXPECT_EQ(zip_entry_name(c.given), c.stored) << c.given;
  }
}

// Builds the files argument in the order given, without dropping repeated names. Starting from
// json::array() matters for an empty list, which would otherwise be null instead of [].
json entries(const std::vector<std::pair<std::string, std::string>>& list) {
  json a = json::array();
  for (const auto& [u, n] : list) a.push_back({{"url", u}, {"name", n}});
  return a;
}

// One archive covers an ordinary entry, another allowed host, an empty body with an empty name,
// and a body without an announced length. It is then read back by two separate tools.
TEST(DownloadPhotosZip, ArchiveReadsBackWithProgressInOrder) {
  DownloadEnv env;
  env.server.script("/1.jpg", {Reply::generated(300000)});
  env.server.script("/2.jpg", {Reply::ok("two")});
  env.server.script("/3.jpg", {Reply::ok("")});
  env.server.script("/4.jpg", {Reply::generated(70000, true)});
  // The fake window keeps what the command sends to it, grouped by channel. The number after
  // "__CHANNEL__:" in onProgress is the one passed to records() later.
  auto window = std::make_shared<testing::FakeWindow>();
  const std::string dest = env.home / "fotos.zip";
  auto r = testing::call(env.table, "download_photos_zip",
                         {{"files", entries({{env.url("/1.jpg"), "turma/1.jpg"},
                                             {env.url("/2.jpg", "bucket.amazonaws.com"), "formatura ç.jpg"},
                                             {env.url("/3.jpg"), ""},
                                             {env.url("/4.jpg"), "x\ty.jpg"}})},
                          {"destPath", dest},
                          {"onProgress", "__CHANNEL__:7"}},
                         window);
  ASSERT_TRUE(r.ok) << r.error();
  // The reply is the sum of the photo bytes, 370003, without the archive's own headers.
  EXPECT_EQ(r.value, 300000 + 3 + 0 + 70000);

  EXPECT_TRUE(unzip_test_ok(dest));
  auto read = read_zip_with_python(dest);
  ASSERT_EQ(read.size(), 4u);
  // Each cleaned name is placed under "fotos/": the folder in "turma/1.jpg" is gone, the empty
  // name became foto.jpg, and the tab in the fourth was dropped.
  const std::vector<std::string> names = {"fotos/1.jpg", "fotos/formatura ç.jpg", "fotos/foto.jpg", "fotos/xy.jpg"};
  // Entries are stored without compression (type 0), with the earliest date the format can hold
  // and the mode of a regular file that its owner may write and others may read. Nothing in the
  // metadata depends on when the test runs.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read[i].name, names[i]);
    EXPECT_EQ(read[i].compress_type, 0);
    EXPECT_EQ(read[i].date_time, "1980-01-01 00:00:00");
    EXPECT_EQ(read[i].mode, 0100644u);
  }
  EXPECT_EQ(read[0].data, testing::generated_body(300000));
  EXPECT_EQ(read[1].data, "two");
  EXPECT_EQ(read[3].data, testing::generated_body(70000));

  auto progress = window->records(7);
  ASSERT_EQ(progress.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    // substr(6) removes "fotos/", because progress reports the cleaned name without the folder.
    // done counts from 1, so the last record reads 4 of 4.
    EXPECT_EQ(progress[i].dump(), json({{"done", i + 1}, {"total", 4}, {"currentName", names[i].substr(6)}}).dump());
  }
}

// Entries are written in list order even when downloads finish in another order, and the error
// reported is that of the earliest failing entry in the list.
TEST(DownloadPhotosZip, ThreeInFlightInOrderAndTheFirstFailureInOrderWins) {
  DownloadEnv env;
  // 1 and 2 are quick, 3 fails late (once 5 was asked for, however slow the machine), 4 is
  // slow, 5 answers at once (it starts only after 1 or 2 is done).
  env.server.script("/1.jpg", {Reply::ok("one").after(50ms)});
  env.server.script("/2.jpg", {Reply::ok("two").after(100ms)});
  // A handler instead of a scripted delay ties the failure to an event. 1, 2 and 3 start together,
  // the end of 1 lets 4 in, and the end of 2 lets 5 in. This answer waits until 5 has been
  // requested, then 100 ms more so that 5 can finish.
  env.server.get("/3.jpg", [&env](const httplib::Request&, httplib::Response& res) {
    // The wait is limited to 3000 steps of 10 ms, about 30 seconds, so if 5 were never requested
    // the test would fail on its count instead of hanging.
    for (int i = 0; i < 3000 && env.server.count("/5.jpg") == 0; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    res.status = 404;
  });
  env.server.script("/4.jpg", {Reply::ok("four").after(700ms)});
  env.server.script("/5.jpg", {Reply::ok("five")});
  auto window = std::make_shared<testing::FakeWindow>();
  const std::string dest = env.home / "parcial.zip";
  auto r = testing::call(env.table, "download_photos_zip",
                         {{"files", entries({{env.url("/1.jpg"), "1.jpg"},
                                             {env.url("/2.jpg"), "2.jpg"},
                                             {env.url("/3.jpg"), "3.jpg"},
                                             {env.url("/4.jpg"), "4.jpg"},
                                             {env.url("/5.jpg"), "5.jpg"}})},
                          {"destPath", dest},
                          {"onProgress", "__CHANNEL__:1"}},
                         window);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error(), "HTTP 404 ao baixar 3.jpg");
  EXPECT_EQ(env.server.count("/5.jpg"), 1u);  // it was fetched (and finished first), then discarded
  auto read = read_zip_with_python(dest);
  // The entries written before the failure stay in an archive that is closed properly and can be
  // read. The fourth and fifth don't appear, as they come after the failed one.
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].name, "fotos/1.jpg");
  EXPECT_EQ(read[1].name, "fotos/2.jpg");
  EXPECT_TRUE(unzip_test_ok(dest));
  auto progress = window->records(1);
  // Progress is reported per entry written, not per download finished, so the early fifth download
  // adds no record. total remains the length of the whole list.
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0]["done"], 1);
  EXPECT_EQ(progress[1]["done"], 2);
  EXPECT_EQ(progress[1]["total"], 5);
}

// Covers the two places a download can be when it breaks off: being written straight into the
// archive, or being kept aside until its turn comes.
TEST(DownloadPhotosZip, WaitingEntriesAreKeptAsideAndACutEntryStartsOver) {
  DownloadEnv env;
  // 1 is slow, so 2 and 3 (larger than what waits in memory) finish while they wait; 1 is cut
  // once after some of it went into the archive, and 3 is cut once while it waits.
  const uint64_t big = 3 << 20;
  Reply cut1 = Reply::generated(big);
  cut1.cut_after = big / 2;
  Reply cut3 = Reply::generated(big + 7);
  cut3.cut_after = 2 << 20;
  DownloadSettings s = *download_settings();
  s.retry_pause = 200ms;
  ScopedDownloadSettings scope(s);
  // A script with two replies answers the first request with the cut body and later ones with the
  // whole body. The retry therefore succeeds, and the bytes of the first attempt must not remain
  // in the entry.
  env.server.script("/1.jpg", {cut1.after(100ms), Reply::generated(big)});
  env.server.script("/2.jpg", {Reply::generated(big + 1)});
  env.server.script("/3.jpg", {cut3, Reply::generated(big + 7)});
  auto window = std::make_shared<testing::FakeWindow>();
  // The archive gets a folder of its own, so the count at the end sees only what this command left
  // behind.
  std::filesystem::create_directories(env.home / "grandes");
  const std::string dest = env.home / "grandes/fotos.zip";
  auto r = testing::call(
      env.table, "download_photos_zip",
      {{"files", entries({{env.url("/1.jpg"), "1.jpg"}, {env.url("/2.jpg"), "2.jpg"}, {env.url("/3.jpg"), "3.jpg"}})},
       {"destPath", dest},
       {"onProgress", "__CHANNEL__:1"}},
      window);
  ASSERT_TRUE(r.ok) << r.error();
  // The sizes are big, big + 1 and big + 7, so the sum is 3 * big + 8, or 9437192. Bytes received
  // by the cut attempts are not counted.
  EXPECT_EQ(r.value, 3 * big + 8);
  EXPECT_TRUE(unzip_test_ok(dest));
  auto read = read_zip_with_python(dest);
  ASSERT_EQ(read.size(), 3u);
  // Compared inside EXPECT_TRUE, because a failing EXPECT_EQ would print several megabytes of
  // body.
  EXPECT_TRUE(read[0].data == testing::generated_body(big));
  EXPECT_TRUE(read[1].data == testing::generated_body(big + 1));
  EXPECT_TRUE(read[2].data == testing::generated_body(big + 7));
  EXPECT_EQ(env.server.count("/1.jpg"), 2u);
  EXPECT_EQ(env.server.count("/3.jpg"), 2u);
  // Nothing of the kept-aside bytes stays behind beside the archive.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(env.home / "grandes")) ++files;
  EXPECT_EQ(files, 1u);
}

// Measures the highest number of requests the server handles at the same moment over a list of ten
// photos.
TEST(DownloadPhotosZip, NeverMoreThanThreeDownloadsAtOnce) {
  DownloadEnv env;
  std::atomic<int> active{0}, peak{0};
  env.server.get(R"(/p/\d+\.jpg)", [&](const httplib::Request&, httplib::Response& res) {
    // Raises peak to now without a lock. When the exchange fails, compare_exchange_weak loads the
    // current peak into seen, so the loop ends as soon as another thread has stored an equal or
    // higher value.
    const auto note = [&](int now) {
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
    };
    note(++active);
    // Each answer waits until three are in flight (or a while, for the last ones): a slow
    // machine that starts the downloads far apart still shows the three at once.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (active.load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    note(active.load());
    // Stays in flight longer than the 5 ms polling step above, so the other waiting handlers can
    // also see three before this one drops the count.
    std::this_thread::sleep_for(20ms);
    --active;
    res.set_content("photo", "image/jpeg");
  });
  std::vector<std::pair<std::string, std::string>> list;
  for (int i = 0; i < 10; ++i)
    list.emplace_back(env.url("/p/" + std::to_string(i) + ".jpg"), std::to_string(i) + ".jpg");
  auto r = testing::call(env.table, "download_photos_zip",
                         {{"files", entries(list)}, {"destPath", env.home / "p.zip"}, {"onProgress", "__CHANNEL__:1"}});
  ASSERT_TRUE(r.ok) << r.error();
  // Ten bodies of "photo" at 5 bytes each.
  EXPECT_EQ(r.value, 50);
  // Equality checks both sides: a fourth download at once would raise the peak, and downloads run
  // one after another would never reach three.
  EXPECT_EQ(peak.load(), 3);
}

TEST(DownloadPhotosZip, EmptyListDuplicateNamesAndFileErrors) {
  DownloadEnv env;
  env.server.script("/x.jpg", {Reply::ok("x")});
  auto window = std::make_shared<testing::FakeWindow>();

  // An empty list is valid: it produces a readable archive without entries, answers 0 and sends no
  // progress.
  auto empty = testing::call(
      env.table, "download_photos_zip",
      {{"files", json::array()}, {"destPath", env.home / "vazio.zip"}, {"onProgress", "__CHANNEL__:1"}}, window);
  ASSERT_TRUE(empty.ok) << empty.error();
  EXPECT_EQ(empty.value, 0);
  EXPECT_TRUE(window->records(1).empty());
  EXPECT_EQ(read_zip_with_python(env.home / "vazio.zip").size(), 0u);

  // The names differ as given, but both are cleaned to foto.jpg and would become fotos/foto.jpg.
  // The second is refused, while the first stays in the archive with its single progress record.
  auto dup = testing::call(env.table, "download_photos_zip",
                           {{"files", entries({{env.url("/x.jpg"), "x/foto.jpg"}, {env.url("/x.jpg"), "y/foto.jpg"}})},
                            {"destPath", env.home / "dup.zip"},
                            {"onProgress", "__CHANNEL__:2"}},
                           window);
  EXPECT_EQ(dup.error(), "Erro ao gravar o ZIP: invalid Zip archive: Duplicate filename");
  auto read = read_zip_with_python(env.home / "dup.zip");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "fotos/foto.jpg");
  EXPECT_EQ(window->records(2).size(), 1u);

  // With no files to fetch, the error can only come from creating the archive, which happens even
  // for an empty list.
  auto no_dir =
      testing::call(env.table, "download_photos_zip",
                    {{"files", json::array()}, {"destPath", env.home / "nope/a.zip"}, {"onProgress", "__CHANNEL__:3"}});
  EXPECT_EQ(no_dir.error(), "Não foi possível criar o arquivo: No such file or directory (os error 2)");

  // Entries go through the same host check as a single download, with the same message, and the
  // refused one adds nothing to the archive.
  auto refused = testing::call(env.table, "download_photos_zip",
                               {{"files", entries({{"https://evil.example.test/a.jpg", "a.jpg"}})},
                                {"destPath", env.home / "r.zip"},
                                {"onProgress", "__CHANNEL__:4"}});
  EXPECT_EQ(refused.error(), "O domínio informado não é permitido para download.");
  EXPECT_EQ(read_zip_with_python(env.home / "r.zip").size(), 0u);
}

// Checks that a malformed files value is rejected as a whole, with a message that says what was
// expected.
TEST(DownloadPhotosZip, FilesArgumentIsDecodedStrictly) {
  DownloadEnv env;
  struct Case {
    json files;
    std::string reason;
  };
  // The cases go from the outside in: not a list, an object lacking one field, then the other, a
  // field of the wrong type, and an element that is not an object.
  for (const Case& c :
       {Case{json::object(), "invalid type: map, expected a sequence"},
        Case{json::array({json{{"url", "https://x"}}}), "missing field `name`"},
        Case{json::array({json{{"name", "a"}}}), "missing field `url`"},
        Case{json::array({json{{"url", 5}, {"name", "a"}}}), "invalid type: integer `5`, expected a string"},
        Case{json::array({"https://x"}), "invalid type: string \"https://x\", expected struct ZipEntry"}}) {
    auto r = testing::call(env.table, "download_photos_zip",
                           {{"files", c.files}, {"destPath", env.home / "z.zip"}, {"onProgress", "__CHANNEL__:1"}});
    EXPECT_EQ(r.error(), "invalid args `files` for command `download_photos_zip`: " + c.reason);
  }
  // Checked after all the cases: decoding comes before the command's work, so no bad argument may
  // have created the archive.
  EXPECT_FALSE(std::filesystem::exists(env.home / "z.zip"));
}

}  // namespace
}  // namespace kestro::downloads
