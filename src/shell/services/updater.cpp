// The updater service: check the feed, download (with Started/Progress/Finished events on the
// page's channel), verify the signature, install and start the new copy.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "runtime/runtime.h"
#include "shell/services/services.h"
#include "shell/services/updater_core.h"

namespace kestro::shell::services {
namespace {

namespace up = update;

// Runs updates as background jobs tied together by a number: a check stores what the feed offered
// under a fresh rid, and later commands pass that rid back to find it. Download and install can be
// two calls, with the package's path kept in the table between them, or one call that goes
// straight through. The table is shared by every window under a mutex, while the commands that
// fetch or install also hold a process-wide slot. An install that succeeds ends by posting the
// application's exit.
struct Pending {
  up::UpdateInfo info;
  // Empty until a download succeeds, and empty again once an install has taken the path.
  std::filesystem::path downloaded;
};

// Guards g_updates and g_next_rid, which jobs reach from pool threads; it is not held during a
// transfer or an install.
std::mutex g_mu;
std::map<uint64_t, Pending> g_updates;
uint64_t g_next_rid = 1;

// One download or install at a time in this process, whichever window asks: a second one would
// fetch the package twice and race the first for the swap of the installed copy.
std::atomic<bool> g_busy{false};
constexpr const char* kAlreadyInstalling = "A atualização já está sendo instalada em outra janela.";

// Holds the process's one install slot; released when dropped unless kept (the application is
// ending with the new copy started).
class InstallSlot {
 public:
  // The slot is shared because the job holding it is stored in a std::function, which needs
  // copyable captures; it is freed when the last copy goes.
  static std::shared_ptr<InstallSlot> take() {
    bool expected = false;
    // Test and set are one atomic step, so of two windows asking at the same moment just one gets
    // past this line.
    if (!g_busy.compare_exchange_strong(expected, true)) throw std::runtime_error(kAlreadyInstalling);
    return std::shared_ptr<InstallSlot>(new InstallSlot());
  }
  ~InstallSlot() {
    if (!kept_) g_busy.store(false);
  }
  // Leaves g_busy set after the destructor, so no window can begin another install while the
  // posted exit is still pending.
  void keep() { kept_ = true; }
  InstallSlot(const InstallSlot&) = delete;
  InstallSlot& operator=(const InstallSlot&) = delete;

 private:
  InstallSlot() = default;
  bool kept_ = false;
};

std::pair<up::UpdaterConfig, up::SelfImage> settings() {
  const auto& ctx = Shell::instance().context();
  up::UpdaterConfig cfg;
  cfg.endpoints = ctx.config.updater.endpoints;
  cfg.pubkey = ctx.config.updater.pubkey;
  cfg.current_version = ctx.package.version.empty() ? ctx.config.version : ctx.package.version;
  up::SelfImage self;
  // A failure to find the running image is swallowed and self stays empty, which still lets a
  // check go on, since up::check takes only cfg.
  try {
    self = up::current_image();
  } catch (const std::exception&) {
  }
  up::apply_config_hook(cfg, self);
  return {cfg, self};
}

using K = ipc::ArgKind;

uint64_t rid_arg(const ServiceCall& c) {
  return decode_args(c, {{"rid", K::Count}}).count("rid");
}

// Returns a copy, so the caller can work from it for a whole download without holding g_mu. Throws
// for a rid that no check gave out.
up::UpdateInfo info_of(uint64_t rid) {
  std::lock_guard lock(g_mu);
  auto it = g_updates.find(rid);
  if (it == g_updates.end()) throw std::runtime_error("update not found: " + std::to_string(rid));
  return it->second.info;
}

// The update's rid and the page's channel for the download's events (onEvent).
struct DownloadArgs {
  uint64_t rid;
  std::function<void(const json&)> send;
};
DownloadArgs download_args(const ServiceCall& c) {
  const ipc::Args a = decode_args(c, {{"rid", K::Count}, {"onEvent", K::Channel}});
  // The lambda owns its channel handle, since the job sends events after the command handler has
  // returned.
  return {a.count("rid"), [channel = a.channel("onEvent")](const json& record) { channel->send(record); }};
}

std::filesystem::path fetch_package(const up::UpdaterConfig& cfg, const up::UpdateInfo& info, const up::SelfImage& self,
                                    const std::function<void(const json&)>& send) {
  // These callbacks capture send by reference and must not be called after this function returns.
  up::DownloadEvents ev;
  ev.started = [&](uint64_t len) {
    // A length of 0 is reported as null: 5000 gives contentLength 5000, 0 gives contentLength
    // null.
    send({{"event", "Started"}, {"data", {{"contentLength", len ? json(len) : json(nullptr)}}}});
  };
  ev.progress = [&](uint64_t chunk) { send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}); };
  ev.finished = [&] { send({{"event", "Finished"}}); };
  // Beside the installed copy: the unpacking and the swap stay on one file system.
  return up::download(cfg, info, self.dir.parent_path(), ev);
}

// Installs the verified package, starts the new copy with the same arguments and ends this one.
void install_and_restart(const std::filesystem::path& package, const up::SelfImage& self,
                         const up::VersionCheck& versions, const up::PackageTrust& trust) {
  // The removals use the error_code overload so that a failed cleanup can't replace the install's
  // own exception or stop the restart.
  std::error_code ec;
  try {
    up::install(package, self.dir, self.exe_name, versions, trust);
  } catch (...) {
    std::filesystem::remove(package, ec);
    throw;
  }
  std::filesystem::remove(package, ec);
  up::start_detached(self.dir / self.exe_name, self.args);
  runtime::post_to_ui([] { Shell::instance().exit(0); });
}

// Copies respond out of the call so that the job can answer later; a std::exception from work
// becomes a failed answer carrying its text.
void in_background(ServiceCall& c, std::function<json()> work) {
  auto respond = c.respond;
  runtime::Runtime::get().spawn_blocking([respond, work = std::move(work)] {
    try {
      respond(true, work());
    } catch (const std::exception& e) {
      respond(false, json(e.what()));
    }
  });
}

}  // namespace

Service updater() {
  Service s;
  s.name = "updater";
  s.commands["check"] = [](ServiceCall& c) {
    in_background(c, [] {
      auto [cfg, self] = settings();
      auto info = up::check(cfg);
      if (!info) return json(nullptr);
      uint64_t rid;
      {
        std::lock_guard lock(g_mu);
        rid = g_next_rid++;
        g_updates[rid] = Pending{*info, {}};
      }
      return json{{"rid", rid},
                  {"currentVersion", info->current_version},
                  {"version", info->version},
                  {"date", info->date.empty() ? json(nullptr) : json(info->date)},
                  {"body", info->body.empty() ? json(nullptr) : json(info->body)},
                  {"rawJson", info->raw}};
    });
  };
  s.commands["download"] = [](ServiceCall& c) {
    const DownloadArgs a = download_args(c);
    // Taken in the handler, not in the job, so a second window is refused at once instead of after
    // queueing.
    auto slot = InstallSlot::take();
    in_background(c, [rid = a.rid, send = a.send, slot] {
      auto [cfg, self] = settings();
      const auto file = fetch_package(cfg, info_of(rid), self, send);
      // Locked only after the transfer. info_of has already thrown for an unknown rid, so the
      // lookups below find an existing entry; a package left by an earlier download of this rid is
      // deleted before its path is replaced.
      std::lock_guard lock(g_mu);
      std::error_code ec;
      if (!g_updates[rid].downloaded.empty()) std::filesystem::remove(g_updates[rid].downloaded, ec);
      g_updates[rid].downloaded = file;
      return json(nullptr);
    });
  };
  s.commands["install"] = [](ServiceCall& c) {
    const uint64_t rid = rid_arg(c);
    auto slot = InstallSlot::take();
    in_background(c, [rid, slot] {
      auto [cfg, self] = settings();
      std::filesystem::path file;
      {
        std::lock_guard lock(g_mu);
        auto it = g_updates.find(rid);
        if (it == g_updates.end() || it->second.downloaded.empty())
          throw std::runtime_error("the update was not downloaded");
        // Takes the path out under the lock. A failed install deletes the package, so trying the
        // same rid again needs a new download first.
        file = std::exchange(it->second.downloaded, {});
      }
      const auto info = info_of(rid);
      install_and_restart(file, self, {info.version, cfg.current_version}, {cfg.pubkey, info.signature});
      // Reached only when nothing threw; after a failure the slot is dropped unkept and another
      // attempt may start.
      slot->keep();
      return json(nullptr);
    });
  };
  s.commands["download_and_install"] = [](ServiceCall& c) {
    const DownloadArgs a = download_args(c);
    auto slot = InstallSlot::take();
    in_background(c, [rid = a.rid, send = a.send, slot] {
      auto [cfg, self] = settings();
      const auto info = info_of(rid);
      install_and_restart(fetch_package(cfg, info, self, send), self, {info.version, cfg.current_version},
                          {cfg.pubkey, info.signature});
      slot->keep();
      return json(nullptr);
    });
  };
  return s;
}

}  // namespace kestro::shell::services
