// Extra commands of the end-to-end test build: they exercise the call channel itself. The same
// build also trusts the loopback fakes' test CA for package uploads (KESTRO_E2E_CA_FILE) and
// takes the media-tools manifest from them (KESTRO_E2E_TOOLS_MANIFEST, an https address). Its
// download commands trust that CA as well and map host names as KESTRO_E2E_DOWNLOAD_RESOLVE says
// (";"-separated "host:port:address" entries), so that photos of the fakes' HTTPS object storage,
// under an allowed download host, come through download_image.
#include <glib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <thread>

#include "app/modules.h"
#include "base/text_utils.h"
#include "downloads/download_client.h"
#include "lumivardatv/put_file.h"
#include "mediatools/install.h"
#include "http/url.h"
#include "shell/shell.h"

namespace kestro::app {

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

void configure_video_tools() {
  const char* ca = env("KESTRO_E2E_CA_FILE");
  if (ca) {
    auto put = lumivardatv::put_client_options();
    put.extra_ca_file = ca;
    lumivardatv::set_put_client_options_for_tests(put);
  }
  if (const char* manifest = env("KESTRO_E2E_TOOLS_MANIFEST")) {
    auto s = mediatools::default_install_settings();
    s.manifest_url = manifest;
    if (const auto u = http::parse_url(manifest)) s.tools_host = u->host;
    if (ca) s.client.extra_ca_file = ca;
    mediatools::set_install_settings_for_tests(std::move(s));
  }
}

void configure_downloads() {
  const char* ca = env("KESTRO_E2E_CA_FILE");
  const char* resolve = env("KESTRO_E2E_DOWNLOAD_RESOLVE");
  if (!ca && !resolve) return;
  downloads::DownloadSettings s;
  if (ca) s.extra_ca_file = ca;
  if (resolve) s.resolve = base::split_setting_list(resolve);
  // in force for the whole run of the test build
  static auto* const kept = new downloads::ScopedDownloadSettings(std::move(s));
  (void)kept;
}

// The longest gap between ticks of the UI thread's main loop while the meter runs: a 2 ms
// timeout on the default context that notes how late each tick comes. A gap is split into what
// the UI thread did itself and what the machine did to it: the thread's processor time over the
// gap (its own work) and the time it was ready to run but waited for a processor (other
// threads and processes had the cores), read from the scheduler's per-thread figures.
struct StallMeter {
  guint source = 0;
  gint64 last = 0, max_gap = 0;
  gint64 last_cpu = 0, last_wait = 0;
  gint64 max_busy = 0;     // the longest stretch of the thread's own processor time between ticks
  gint64 max_own = 0;      // the longest gap less its wait for a processor
  gint64 wait_in_max = 0;  // the wait for a processor within the longest gap
  uint64_t ticks = 0;
};
StallMeter g_meter;  // touched on the UI thread only (sync commands and the timeout)

// Microseconds of processor time this thread has used.
gint64 thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<gint64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Microseconds this thread has waited, ready, for a processor (0 when the kernel does not say).
gint64 thread_wait_us() {
  FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
  if (!f) return 0;
  unsigned long long run = 0, wait = 0;
  const int n = std::fscanf(f, "%llu %llu", &run, &wait);
  std::fclose(f);
  return n == 2 ? static_cast<gint64>(wait / 1000) : 0;
}

gboolean stall_tick(gpointer) {
  const gint64 now = g_get_monotonic_time(), cpu = thread_cpu_us(), wait = thread_wait_us();
  const gint64 gap = now - g_meter.last, waited = wait - g_meter.last_wait;
  if (gap > g_meter.max_gap) {
    g_meter.max_gap = gap;
    g_meter.wait_in_max = waited;
  }
  g_meter.max_busy = std::max(g_meter.max_busy, cpu - g_meter.last_cpu);
  g_meter.max_own = std::max(g_meter.max_own, gap - waited);
  g_meter.last = now;
  g_meter.last_cpu = cpu;
  g_meter.last_wait = wait;
  ++g_meter.ticks;
  return G_SOURCE_CONTINUE;
}

}  // namespace

void register_extra_commands(ipc::CommandTable& t) {
  configure_video_tools();
  configure_downloads();
  using K = ipc::ArgKind;
  // Sends `count` records {i} on the channel from a worker thread, then answers count.
  t.define({"e2e_emit_records",
            ipc::Mode::Async,
            {{"count", K::OptCount}, {"onProgress", K::Channel}},
            [](const ipc::Args& a, ipc::CallContext&) {
              const uint32_t n = a.opt_count("count").value_or(0);
              for (uint32_t i = 0; i < n; ++i) a.channel("onProgress")->send({{"i", i}});
              return json(n);
            },
            {}});
  // The bare mechanism under a page call, for the benchmark: `count` empty script evaluations
  // in the calling window, one after the other, each started from a worker thread on the UI
  // thread and awaited back on the worker. Answers the mean round trip in milliseconds.
  t.define({"e2e_eval_round_trips",
            ipc::Mode::Async,
            {{"count", K::OptCount}},
            [](const ipc::Args& a, ipc::CallContext& ctx) {
              auto window = std::dynamic_pointer_cast<shell::ShellWindow>(ctx.window);
              if (!window) throw CommandError("no window");
              const uint32_t n = std::max<uint32_t>(1, a.opt_count("count").value_or(100));
              struct Trip {
                std::shared_ptr<shell::ShellWindow> window;
                std::promise<void> done;
              };
              const auto t0 = std::chrono::steady_clock::now();
              for (uint32_t i = 0; i < n; ++i) {
                Trip trip{window, {}};
                auto done = trip.done.get_future();
                g_main_context_invoke(
                    nullptr,
                    [](gpointer data) -> gboolean {
                      auto* trip = static_cast<Trip*>(data);
                      webkit_web_view_evaluate_javascript(
                          trip->window->web_view(), "0", -1, nullptr, nullptr, nullptr,
                          [](GObject* view, GAsyncResult* result, gpointer data) {
                            JSCValue* v =
                                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
                            if (v) g_object_unref(v);
                            static_cast<Trip*>(data)->done.set_value();
                          },
                          trip);
                      return G_SOURCE_REMOVE;
                    },
                    &trip);
                done.wait();
              }
              return json(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / n);
            },
            {}});
  // stall_meter {start: true} starts the meter; {start: false} stops it and answers
  // {maxGapMs, waitInMaxGapMs, maxOwnGapMs, maxBusyMs, ticks}. Sync: it runs on the UI thread it measures.
  t.define({"e2e_stall_meter",
            ipc::Mode::Sync,
            {{"start", K::Bool}},
            [](const ipc::Args& a, ipc::CallContext&) {
              if (g_meter.source) g_source_remove(g_meter.source);
              g_meter.source = 0;
              if (a.boolean("start")) {
                g_meter = StallMeter{};
                g_meter.last = g_get_monotonic_time();
                g_meter.last_cpu = thread_cpu_us();
                g_meter.last_wait = thread_wait_us();
                g_meter.source = g_timeout_add(2, stall_tick, nullptr);
                return json(nullptr);
              }
              stall_tick(nullptr);  // the gap up to now counts too
              const auto ms = [](gint64 us) { return static_cast<double>(us) / 1000.0; };
              return json{{"maxGapMs", ms(g_meter.max_gap)},
                          {"waitInMaxGapMs", ms(g_meter.wait_in_max)},
                          {"maxOwnGapMs", ms(g_meter.max_own)},
                          {"maxBusyMs", ms(g_meter.max_busy)},
                          {"ticks", g_meter.ticks}};
            },
            {}});
  // Holds the UI thread (a synchronous command runs there) for `ms` milliseconds, as a heavy
  // preview would; calls and answers wait behind it.
  t.define({"e2e_hold_ui",
            ipc::Mode::Sync,
            {{"ms", K::OptCount}},
            [](const ipc::Args& a, ipc::CallContext&) {
              std::this_thread::sleep_for(std::chrono::milliseconds(a.opt_count("ms").value_or(0)));
              return json(nullptr);
            },
            {}});
  // Answers `value` from a worker thread after `ms` milliseconds.
  t.define({"e2e_delayed_echo",
            ipc::Mode::Async,
            {{"value", K::Text}, {"ms", K::OptCount}},
            [](const ipc::Args& a, ipc::CallContext&) {
              std::this_thread::sleep_for(std::chrono::milliseconds(a.opt_count("ms").value_or(0)));
              return json(a.text("value"));
            },
            {}});
  // Answers from a worker thread after a short pause.
  t.define({"e2e_async_echo",
            ipc::Mode::Async,
            {{"value", K::Text}},
            [](const ipc::Args& a, ipc::CallContext&) {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              return json(a.text("value"));
            },
            {}});
}

}  // namespace kestro::app
