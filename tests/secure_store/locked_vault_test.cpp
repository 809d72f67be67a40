// The secret commands while the keyring is locked and its unlock prompt cannot be shown (no
// display): the Secret Service would keep every write waiting for ever. The commands answer the
// vault message after their bounded wait, and nothing is half-written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "secure_store/secret_service_store.h"
#include "secure_store/secret_store.h"
#include "support/bridge_harness.h"

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;

TEST(SecureStoreLockedVault, CommandsAnswerTheVaultMessageAfterABoundedWait) {
  if (!std::getenv("KESTRO_PRIVATE_SECRET_SERVICE"))
    GTEST_SKIP() << "run through tests/secure_store/with_secret_service.sh";
  TempDir home(true);
  secure_store::set_vault_wait(2s);
  const ipc::CommandTable table = table_with(secure_store::register_commands);
  const std::string vault = "Não foi possível acessar o cofre do sistema: ";
  struct Case {
    std::string command;
    json args;
  };
  const std::vector<Case> cases = {
      {"secret_set", {{"key", "session.current"}, {"value", "segredo"}}},
      {"secret_set", {{"key", "session.current"}, {"value", std::string(2500, 's')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto start = std::chrono::steady_clock::now();
    const CallResult r = call(table, c.command, c.args, nullptr, 30s);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok) << r.value;
    EXPECT_TRUE(r.error().starts_with(vault)) << r.error();
    EXPECT_LT(took, 10s);
  }
  // Nothing was stored: reading and deleting find no value (deleting nothing needs no unlock),
  // or, if they too must wait for the prompt, answer the vault message.
  for (const char* command : {"secret_get", "secret_delete"}) {
    SCOPED_TRACE(command);
    const auto start = std::chrono::steady_clock::now();
    const CallResult r = call(table, command, {{"key", "session.current"}}, nullptr, 30s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    if (r.ok) {
      EXPECT_EQ(r.value, json(nullptr));
    } else {
      EXPECT_TRUE(r.error().starts_with(vault)) << r.error();
    }
  }
}

}  // namespace
}  // namespace kestro::testing
