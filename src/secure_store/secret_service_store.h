#pragma once
// The credential store over the freedesktop Secret Service (libsecret): one item per entry in
// the default collection, found by the attributes service, username and target.
#include "secure_store/credential_store.h"

namespace kestro::secure_store {

class SecretServiceStore : public CredentialStore {
 public:
  // Opens (once per process, then shared) an encrypted session with the Secret Service.
  // Throws StoreError when no Secret Service answers.
  std::unique_ptr<CredentialEntry> open(const std::string& service, const std::string& name) override;
};

}  // namespace kestro::secure_store
