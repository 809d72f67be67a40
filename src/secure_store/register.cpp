/*
 * Binds the secret commands to a SecretStore: each handler reads its arguments, runs the store
 * call through in_vault and returns JSON. The arguments are copied into the job before it is
 * queued. The handlers share ownership of the store, which therefore lives as long as they do.
 */
#include <memory>
#include <string>

#include "ipc/bridge.h"
#include "base/paths.h"
#include "runtime/runtime.h"
#include "secure_store/secret_service_store.h"
#include "secure_store/secret_store.h"

namespace kestro::secure_store {
namespace {

// Runs the store work as one job on the blocking pool; a job that does not finish normally
// becomes the command's "Falha ao acessar o cofre" message.
template <class F>
json in_vault(F&& work) {
  // The calling thread waits here for the job. A CommandError from the store already carries its
  // message and passes through untouched.
  try {
    return runtime::run_blocking(std::forward<F>(work));
  } catch (const runtime::JoinError& e) {
    throw CommandError(std::string("Falha ao acessar o cofre: ") + e.what());
  }
}

}  // namespace

void bind_commands(ipc::CommandTable& table, std::shared_ptr<SecretStore> store) {
  table.bind("secret_get", [store](const ipc::Args& a, ipc::CallContext&) {
    const std::string key = a.text("key");
    return in_vault([store, key]() -> json {
      std::optional<std::string> value = store->get(key);
      // JSON null marks an absent secret, distinct from a stored empty string.
      return value ? json(std::move(*value)) : json(nullptr);
    });
  });
  table.bind("secret_set", [store](const ipc::Args& a, ipc::CallContext&) {
    const std::string key = a.text("key");
    const std::string value = a.text("value");
    return in_vault([store, key, value]() -> json {
      store->set(key, value);
      return json(nullptr);
    });
  });
  table.bind("secret_delete", [store](const ipc::Args& a, ipc::CallContext&) {
    const std::string key = a.text("key");
    return in_vault([store, key]() -> json {
      store->remove(key);
      return json(nullptr);
    });
  });
}

void register_commands(ipc::CommandTable& table) {
  // Repeated calls reuse one store, because the per-key locks work only between callers of the
  // same SecretStore.
  static const auto store =
      std::make_shared<SecretStore>(std::make_shared<SecretServiceStore>(), std::string(base::kAppIdentifier));
  bind_commands(table, store);
}

}  // namespace kestro::secure_store
