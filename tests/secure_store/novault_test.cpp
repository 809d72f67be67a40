// The secret commands when no Secret Service can be reached (the session bus address points
// nowhere): they answer the vault message and never keep the secret anywhere else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "secure_store/secret_store.h"
#include "support/bridge_harness.h"

namespace kestro::testing {
namespace {

TEST(SecureStoreNoVault, CommandsAnswerTheVaultMessage) {
  TempDir home(true);
  const ipc::CommandTable table = table_with(secure_store::register_commands);
  const std::string vault = "Não foi possível acessar o cofre do sistema: ";
  struct Case {
    std::string command;
    json args;
    std::string error;  // exact message, or the vault prefix followed by the bus's text
  };
  const std::vector<Case> cases = {
      {"secret_get", {{"key", "session.current"}}, vault},
      {"secret_set", {{"key", "session.current"}, {"value", "segredo"}}, vault},
      {"secret_set", {{"key", "session.current"}, {"value", std::string(2500, 's')}}, vault},
      {"secret_delete", {{"key", "session.current"}}, vault},
      {"secret_set", {{"key", "chave ruim"}, {"value", "segredo"}}, "Identificador de segredo inválido."},
      {"secret_set", {{"key", "x"}, {"value", std::string(2097153, 's')}}, "Segredo muito grande."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args["key"].get<std::string>());
    const CallResult r = call(table, c.command, c.args);
    ASSERT_FALSE(r.ok);
    if (c.error == vault) {
      EXPECT_TRUE(r.error().starts_with(vault)) << r.error();
      EXPECT_GT(r.error().size(), vault.size()) << "the bus's own text is missing";
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // Nothing was kept in the clear under the temporary home.
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace kestro::testing
