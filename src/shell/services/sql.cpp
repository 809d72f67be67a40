// The SQL service: the page's databases by connection name ("sqlite:uploads.db" lives in the
// application-data folder). Every call runs on the database's ordered queue off the UI thread.
#include <cstdlib>

#include "base/paths.h"
#include "shell/services/services.h"
#include "shell/services/sql_store.h"

namespace kestro::shell::services {
namespace {

SqlStore& store() {
  // Never destroyed (queued jobs may still run while the process exits); every open database
  // is closed at exit, after the job that holds it.
  static SqlStore* s = [] {
    auto* st = new SqlStore([] { return common::app_data_dir(); });
    std::atexit([] { store().close(""); });
    return st;
  }();
  return *s;
}

std::string text_arg(const json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string())
    throw std::runtime_error(std::string("invalid args `") + key + "`: expected a string");
  return args[key].get<std::string>();
}

json values_arg(const json& args) {
  if (!args.is_object() || !args.contains("values") || args["values"].is_null()) return json::array();
  if (!args["values"].is_array()) throw std::runtime_error("invalid args `values`: expected an array");
  return args["values"];
}

}  // namespace

Service sql() {
  Service s;
  s.name = "sql";
  s.commands["load"] = [](ServiceCall& c) {
    const std::string db = text_arg(c.args, "db");
    store().enqueue(db, [db] { return json(store().load(db)); }, c.respond);
  };
  s.commands["execute"] = [](ServiceCall& c) {
    const std::string db = text_arg(c.args, "db"), query = text_arg(c.args, "query");
    json values = values_arg(c.args);
    store().enqueue(db, [db, query, values] { return store().execute(db, query, values); }, c.respond);
  };
  s.commands["select"] = [](ServiceCall& c) {
    const std::string db = text_arg(c.args, "db"), query = text_arg(c.args, "query");
    json values = values_arg(c.args);
    store().enqueue(db, [db, query, values] { return store().select(db, query, values); }, c.respond);
  };
  s.commands["close"] = [](ServiceCall& c) {
    const bool one = c.args.is_object() && c.args.contains("db") && c.args["db"].is_string();
    const std::string db = one ? c.args["db"].get<std::string>() : "";
    if (!one) {
      c.respond(true, json(store().close("")));
      return;
    }
    store().enqueue(db, [db] { return json(store().close(db)); }, c.respond);
  };
  return s;
}

}  // namespace kestro::shell::services
