#pragma once
// The credential store over the freedesktop Secret Service (libsecret): one item per entry in
// the default collection, found by the attributes service, username and target.
#include <chrono>

#include "secure_store/credential_store.h"

namespace kestro::secure_store {

// How long one call to the Secret Service may take before it is abandoned (cancelled) and
// reported as StoreUnreachable: a locked keyring whose unlock prompt cannot be shown would
// otherwise keep the call waiting for ever. Long enough for a person to type a password.
inline constexpr std::chrono::milliseconds kDefaultVaultWait{25000};
void set_vault_wait(std::chrono::milliseconds wait);

class SecretServiceStore : public CredentialStore {
 public:
  // Opens (once per process, then shared) an encrypted session with the Secret Service.
  // Throws StoreError when no Secret Service answers.
  std::unique_ptr<CredentialEntry> open(const std::string& service, const std::string& name) override;
};

}  // namespace kestro::secure_store
