#pragma once
// Shared set-up of the NAS suites: a private HOME/XDG tree, a fake NAS, the command table with
// the NAS bodies, short search pauses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "nas/commands.h"
#include "nas/fake_nas.h"
#include "support/bridge_harness.h"

namespace kestro::nas {
void register_commands(ipc::CommandTable&);
}

namespace kestro::testing {

// args with more's members added (or replaced).
inline json merged(json args, const json& more) {
  for (auto it = more.begin(); it != more.end(); ++it) args[it.key()] = it.value();
  return args;
}

class NasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(v);
    home_ = std::make_unique<TempDir>(true);
    saved_ = nas::tuning();
    nas::tuning().poll_interval = std::chrono::milliseconds(1);
    nas_ = std::make_unique<FakeNas>();
  }
  void TearDown() override {
    nas::tuning() = saved_;
    nas_.reset();
    home_.reset();
  }

  CallResult run(const std::string& name, const json& args) { return call(table_, name, args); }

  // Signs in (the scenario must hold the account) and returns the session id.
  std::string login(const std::string& account, const std::string& password, const json& conn) {
    auto r = run("syno_login", merged(conn, {{"account", account}, {"password", password}}));
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.ok ? r.value.get<std::string>() : "";
  }

  FakeNas& nas() { return *nas_; }
  const TempDir& home() const { return *home_; }

  ipc::CommandTable table_ = table_with(nas::register_commands);

 private:
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<FakeNas> nas_;
  nas::Tuning saved_;
};

}  // namespace kestro::testing
