#pragma once
// SQLite databases that the page opens by connection name ("sqlite:uploads.db"). One
// connection per database file, shared by every window; statements run with bound values only,
// in the order they were asked for, on the blocking pool (never on the UI thread).
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/json.h"

namespace kestro::shell::services {

class SqlDatabase;

// How long the statements of one call may run, and how large a select's answer may grow, before
// the call fails.
struct SqlLimits {
  std::chrono::milliseconds statement_time{10000};
  size_t result_bytes = size_t{64} << 20;
};

class SqlStore {
 public:
  using Limits = SqlLimits;
  // root: the folder that relative database names live in (the application-data folder).
  explicit SqlStore(std::function<std::filesystem::path()> root, Limits limits = Limits());
  ~SqlStore();

  // The file of a connection name: "sqlite:" and a relative path without "..".
  // Throws std::runtime_error with the refusal text.
  std::filesystem::path path_of(const std::string& db) const;

  // Opens (or reuses) the database; write-ahead logging with NORMAL syncing, foreign keys on.
  // Answers the name.
  std::string load(const std::string& db);
  // Runs every statement of query with values bound ("?" / "?NNN" / ":name" by position);
  // answers {rowsAffected, lastInsertId}. Throws std::runtime_error with SQLite's text, or when
  // the text holds a NUL or the statements run past the time limit.
  json execute(const std::string& db, const std::string& query, const json& values);
  // Runs one statement and answers its rows, each an object in column order; a BLOB value is
  // {"blob": its bytes in Base64}. Fails as execute does, and when the answer grows past the
  // size limit.
  json select(const std::string& db, const std::string& query, const json& values);
  // Closes one database, or every one when db is empty; answers whether one was open.
  bool close(const std::string& db);

  // Runs fn on the database's own ordered queue (blocking pool) and hands its result or error
  // to done. Calls for one database run one at a time, in the order queued.
  void enqueue(const std::string& db, std::function<json()> fn, std::function<void(bool ok, json value)> done);

 private:
  std::shared_ptr<SqlDatabase> find(const std::string& db);
  std::function<std::filesystem::path()> root_;
  Limits limits_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<SqlDatabase>> open_;  // by connection name
  struct Queue;
  std::map<std::string, std::shared_ptr<Queue>> queues_;
};

}  // namespace kestro::shell::services
