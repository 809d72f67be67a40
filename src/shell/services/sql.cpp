// The SQL service: the page's databases by connection name ("sqlite:uploads.db" lives in the
// application-data folder). Every call runs on the database's ordered queue off the UI thread.
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "base/paths.h"
#include "shell/services/services.h"
#include "shell/services/sql_store.h"

namespace kestro::shell::services {
namespace {

SqlStore& store() {
  // Never destroyed (queued jobs may still run while the process exits); every open database
  // is closed at exit, after the job that holds it (the application ends by quick_exit).
  static SqlStore* s = [] {
    auto* st = new SqlStore([] { return base::app_data_dir(); });
    std::atexit([] { store().close(""); });
    std::at_quick_exit([] { store().close(""); });
    return st;
  }();
  return *s;
}

using K = ipc::ArgKind;

// The databases each window has loaded and not closed (by file): a window may hold a few at once.
constexpr size_t kDatabasesPerWindow = 8;
std::mutex g_windows_mu;
std::map<std::weak_ptr<ShellWindow>, std::set<std::string>, std::owner_less<std::weak_ptr<ShellWindow>>> g_windows;

// Counts db as the window's; refuses a database beyond the bound. Windows that are gone let
// theirs go.
void hold_for_window(const std::shared_ptr<ShellWindow>& window, const std::string& file) {
  if (!window) return;
  std::lock_guard lock(g_windows_mu);
  std::erase_if(g_windows, [](const auto& entry) { return entry.first.expired(); });
  auto& held = g_windows[window];
  if (held.count(file)) return;
  if (held.size() >= kDatabasesPerWindow)
    throw std::runtime_error("too many open databases in this window (at most " + std::to_string(kDatabasesPerWindow) +
                             ")");
  held.insert(file);
}

void release_for_window(const std::shared_ptr<ShellWindow>& window, const std::string& file) {
  if (!window) return;
  std::lock_guard lock(g_windows_mu);
  const auto it = g_windows.find(window);
  if (it == g_windows.end()) return;
  if (file.empty())
    it->second.clear();
  else
    it->second.erase(file);
}

// A statement's bound values: an array, or none (absent or null).
std::any values_of(const json& v) {
  if (v.is_null()) return json::array();
  if (!v.is_array()) throw std::runtime_error("expected an array");
  return v;
}

struct Statement {
  std::string db, query;
  json values;
};

Statement statement_args(const ServiceCall& c) {
  const ipc::Args a =
      decode_args(c, {{"db", K::Text}, {"query", K::Text, ipc::kMaxLargeTextBytes}, {"values", K::OptRecord}},
                  {{"values", values_of}});
  return {a.text("db"), a.text("query"), a.record<json>("values")};
}

}  // namespace

Service sql() {
  Service s;
  s.name = "sql";
  s.commands["load"] = [](ServiceCall& c) {
    const std::string db = decode_args(c, {{"db", K::Text}}).text("db");
    const std::string file = store().path_of(db).string();
    hold_for_window(c.window, file);
    store().enqueue(
        db, [db] { return json(store().load(db)); },
        [window = std::weak_ptr<ShellWindow>(c.window), file, respond = c.respond](bool ok, json value) {
          if (!ok) release_for_window(window.lock(), file);
          respond(ok, std::move(value));
        });
  };
  s.commands["execute"] = [](ServiceCall& c) {
    Statement st = statement_args(c);
    store().enqueue(
        st.db, [st] { return store().execute(st.db, st.query, st.values); }, c.respond);
  };
  s.commands["select"] = [](ServiceCall& c) {
    Statement st = statement_args(c);
    store().enqueue(
        st.db, [st] { return store().select(st.db, st.query, st.values); }, c.respond);
  };
  s.commands["close"] = [](ServiceCall& c) {
    // Without a connection name every connection closes.
    const auto db = decode_args(c, {{"db", K::OptText}}).opt_text("db");
    if (!db) {
      release_for_window(c.window, "");
      c.respond(true, json(store().close("")));
      return;
    }
    release_for_window(c.window, store().path_of(*db).string());
    store().enqueue(
        *db, [db = *db] { return json(store().close(db)); }, c.respond);
  };
  return s;
}

}  // namespace kestro::shell::services
