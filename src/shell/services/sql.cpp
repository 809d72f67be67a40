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
  // is closed at exit, after the job that holds it (the application ends by quick_exit).
  static SqlStore* s = [] {
    auto* st = new SqlStore([] { return common::app_data_dir(); });
    std::atexit([] { store().close(""); });
    std::at_quick_exit([] { store().close(""); });
    return st;
  }();
  return *s;
}

using K = app::ArgKind;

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
  const app::Args a =
      decode_args(c, {{"db", K::Text}, {"query", K::Text, app::kMaxLargeTextBytes}, {"values", K::OptRecord}},
                  {{"values", values_of}});
  return {a.text("db"), a.text("query"), a.record<json>("values")};
}

}  // namespace

Service sql() {
  Service s;
  s.name = "sql";
  s.commands["load"] = [](ServiceCall& c) {
    const std::string db = decode_args(c, {{"db", K::Text}}).text("db");
    store().enqueue(
        db, [db] { return json(store().load(db)); }, c.respond);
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
      c.respond(true, json(store().close("")));
      return;
    }
    store().enqueue(
        *db, [db = *db] { return json(store().close(db)); }, c.respond);
  };
  return s;
}

}  // namespace kestro::shell::services
