// Commands whose bodies live in the core: log_line, system_info, ltv_file_size,
// install_window_fixes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/regular_file.h"
#include "ipc/bridge.h"
#include "app/modules.h"

namespace kestro::core {

json system_info() {
  json out = json::object();
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  const uint64_t mem =
      (pages > 0 && page_size > 0) ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) : 0;
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  out["totalMemBytes"] = mem;
  out["cpuCount"] = static_cast<uint32_t>(cpus > 0 ? cpus : 0);
  return out;
}

void log_line(const std::string& escopo, const std::string& mensagem) {
  // One formatted write under stdio's stream lock, so lines never interleave.
  std::fprintf(stdout, "[%s] %s\n", escopo.c_str(), mensagem.c_str());
  std::fflush(stdout);
}

uint64_t ltv_file_size(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    throw CommandError("Falha ao ler " + base::printable_path(path) + ": " + base::kPathHasNul);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw CommandError("Falha ao ler " + path + ": " + os_error_text(errno));
  // Only a regular file has a size to send: a folder, a FIFO or a device is refused.
  if (S_ISDIR(st.st_mode)) throw CommandError("Falha ao ler " + path + ": " + os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) throw CommandError("Falha ao ler " + path + ": " + base::kNotRegularFile);
  return static_cast<uint64_t>(st.st_size);
}

void register_commands(ipc::CommandTable& t) {
  t.bind("log_line", [](const ipc::Args& a, ipc::CallContext&) {
    log_line(a.text("escopo"), a.text("mensagem"));
    return json(nullptr);
  });
  t.bind("system_info", [](const ipc::Args&, ipc::CallContext&) { return system_info(); });
  t.bind("ltv_file_size", [](const ipc::Args& a, ipc::CallContext&) { return json(ltv_file_size(a.text("path"))); });
  t.bind("install_window_fixes", [](const ipc::Args&, ipc::CallContext& ctx) {
    if (!ctx.window || !ctx.window->has_own_webview()) throw CommandError("current webview is not a WebviewWindow");
    ctx.window->install_window_fixes();
    return json(nullptr);
  });
}

}  // namespace kestro::core
