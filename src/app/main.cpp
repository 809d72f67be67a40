// Start-up: assembles the shell with its services, builds the application context on a
// thread of its own, and hands the main thread to the event loop.
#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/modules.h"
#include "app/builtin_config.h"
#include "app/setup.h"
#include "app/permissions.h"
#include "app/shell_services.h"
#include "shell/shell.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

kestro::shell::ApplicationContext build_app_context() {
  kestro::shell::ApplicationContext ctx;
  ctx.config = kestro::app::build_app_config();
  ctx.package = kestro::app::build_package_info();
  ctx.icon = kestro::app::build_default_icon();
  ctx.files = std::make_unique<kestro::app::EmbeddedFileProvider>(kestro::app::generated_tables());
  ctx.permissions = kestro::app::build_permission_set();
  return ctx;
}

// Without a GPU (no render node, as in a virtual machine or a bare X server) the web engine's GPU
// painting runs on a software GL that compiles every new shader with LLVM: seconds of CPU after
// each screen first shows and tens of megabytes more per web process, for pictures the engine's
// CPU painting draws at once. Its compositing mode then only adds a backing store per layer and
// hands out animation frames late, so pages are painted on the CPU without it. A value the user
// set for either stays.
bool has_gpu_render_node() {
  if (const char* soft = std::getenv("LIBGL_ALWAYS_SOFTWARE"); soft && *soft && std::strcmp(soft, "0") != 0)
    return false;
  if (::access("/dev/nvidia0", F_OK) == 0) return true;
  DIR* dri = ::opendir("/dev/dri");
  if (!dri) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dri))
    if (std::strncmp(e->d_name, "renderD", 7) == 0) found = true;
  ::closedir(dri);
  return found;
}

void choose_painting() {
  if (has_gpu_render_node()) return;
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

constexpr const char* kWebProcessTunables =
    "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=2:glibc.malloc.trim_threshold=8388608";

// The web processes inherit this environment. Edit jobs decode 24 MP photos in workers, and the
// engine's own allocator hands each 96 MB decode buffer back to the system and faults it in again
// for the next photo; with two workers decoding at once each release also stalls the other
// worker's processor (measured: 14,000-34,000 page faults and 0.7-1.4 s of CPU per photo, two
// workers only 1.4-1.6x one). The system allocator ("Malloc=1" tells the engine to use it) with
// transparent huge pages on its large blocks (glibc.malloc.hugetlb=1) faults such a buffer in
// 2 MB at a time: 2,000-7,000 page faults and 0.56-0.7 s of CPU per photo, the same with two
// workers (2.1x one; 1.4-2x the photos per minute of before). With a heap per thread and freed
// memory kept, that allocator held 100-170 MB more in the web and network processes; two heaps
// and returning free tops above 8 MiB keep them at their former size. The C library reads
// GLIBC_TUNABLES only when a process starts, so these reach only the processes started from here.
// A value the user set for either stays.
void choose_web_allocator() {
  ::setenv("Malloc", "1", 0);
  ::setenv("GLIBC_TUNABLES", kWebProcessTunables, 0);
}

// Scrollbars that take their own room, not the overlay ones. Painting on the CPU, an overlay
// scrollbar repaints its scroll area about 50 times a second for as long as the pointer rests over
// it, idle or not (measured: 7-14 % of a core for a page of five scroll areas, 0.0 % with these).
// The page's sheets make every scroll area a stacking context of its own, without which a repaint
// inside it spreads to its far edges under scrollbars of this kind. Both the window and the web
// processes read this when they start. It holds over a value found in the environment (a WebDriver
// session sets 1 unless told otherwise).
void choose_scrollbars() {
  ::setenv("GTK_OVERLAY_SCROLLING", "0", 1);
}

struct ContextJob {
  kestro::shell::ApplicationContext ctx;
  bool ok = false;
};

}  // namespace

int main(int argc, char** argv) {
  choose_painting();  // before any thread starts or the engine reads its environment
  choose_web_allocator();
  choose_scrollbars();
  // The only flag: --automation lets WebKitWebDriver drive the windows (end-to-end tests).
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;

  kestro::shell::Builder builder;
  for (auto& s : kestro::app::shell_services()) builder.service(std::move(s));
  builder.setup([](kestro::shell::Shell& shell) { kestro::app::setup_app(shell); });
  builder.invoke_handler([](kestro::ipc::CommandCall call) { return kestro::app::invoke_handler(std::move(call)); });
  builder.gate(kestro::app::permission_gate());

  // The context is built on its own thread with an 8 MiB stack and joined at once.
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<ContextJob*>(data);
        try {
          j->ctx = build_app_context();
          j->ok = true;
        } catch (...) {
          j->ok = false;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.ok) fail("the generated application context panicked during creation");

  auto& shell = kestro::shell::Shell::instance();
  try {
    shell.build(std::move(builder), std::move(job.ctx), automation);
  } catch (const std::exception& e) {
    fail(std::string("erro ao iniciar a aplicação Kestro Uploader shell: ") + e.what());
  }
  shell.run();
}
