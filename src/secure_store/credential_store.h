#pragma once
// The credential store the secret commands keep their entries in, seen through four
// operations: open an entry, set its text, get its text, delete it. The application uses the
// desktop's Secret Service (secret_service_store.h); tests wrap it to inject faults.
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestro::secure_store {

// A failure of the credential store; what() is the store's own text, shown after the colon of
// the command's message.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The store did not answer within its bounded wait (for example, it waits for an unlock prompt
// that cannot be shown). Reported as the vault being unreachable, whatever the operation.
struct StoreUnreachable : StoreError {
  using StoreError::StoreError;
};

// Largest text one entry holds, measured in UTF-16 code units as two bytes each. Every store
// refuses a longer text before writing, so values behave the same on every platform.
inline constexpr std::size_t kMaxEntryBytes = 2560;

// One entry of the store, bound to its (service, entry name) pair.
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // Replaces the entry's text (creating the entry). Throws StoreError.
  virtual void set_text(const std::string& text) = 0;
  // The entry's text; nullopt when the entry does not exist. Throws StoreError, also for a
  // stored value that is not valid text.
  virtual std::optional<std::string> get_text() = 0;
  // Deletes the entry; false when it did not exist. Throws StoreError.
  virtual bool remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The entry of (service, name). Throws StoreError when the store cannot be reached.
  virtual std::unique_ptr<CredentialEntry> open(const std::string& service, const std::string& name) = 0;
};

// Lookup key of an entry in the store: the entry name, a full stop, the service name.
inline std::string target_name(std::string_view service, std::string_view name) {
  std::string t(name);
  t += '.';
  t += service;
  return t;
}

}  // namespace kestro::secure_store
