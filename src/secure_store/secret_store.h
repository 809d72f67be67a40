#pragma once
// Secrets of the page in the credential store. A value of up to 1000 characters is one entry;
// a longer one is split into chunk entries "<key>__c<i>" of 1000 characters each, and the main
// entry "<key>" then holds the chunk manifest: U+0001 "kestro-chunks:" and the chunk count.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "ipc/bridge.h"
#include "secure_store/credential_store.h"

namespace kestro::secure_store {

inline constexpr std::string_view kChunkMarker = "\x01kestro-chunks:";
inline constexpr std::size_t kChunkChars = 1000;
inline constexpr std::size_t kMaxSecretBytes = 2097152;  // UTF-8 form of one value
inline constexpr std::size_t kMaxKeyBytes = 160;

// 1 to 160 bytes of ASCII letters, digits and - . : _
bool is_valid_key(std::string_view key);
// "<key>__c<index>"
std::string chunk_name(std::string_view key, std::uint64_t index);
// The main entry's text for a value of n chunks.
std::string chunk_manifest(std::uint64_t n);
// nullopt when text is not a manifest; the chunk count when it is; throws CommandError
// ("Manifesto de segredo inválido.") when it starts with the marker but the count is bad.
std::optional<std::uint64_t> parse_manifest(std::string_view text);

// Per-key reader/writer locks: sets and deletes of one key run one at a time, and a read never
// sees a value half written by this process.
class KeyLocks {
  struct Slot {
    std::shared_mutex mu;
    int users = 0;
  };

 public:
  class Guard {
   public:
    Guard(KeyLocks& locks, const std::string& key, bool exclusive);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    KeyLocks& locks_;
    std::map<std::string, Slot>::iterator it_;
    bool exclusive_;
  };

 private:
  std::mutex mu_;
  std::map<std::string, Slot> slots_;
};

class SecretStore {
 public:
  explicit SecretStore(std::shared_ptr<CredentialStore> store, std::string service);

  // The value under key, nullopt when none is stored (or a chunk of it is missing).
  std::optional<std::string> get(const std::string& key);
  // Stores value under key. A call that fails part-way leaves the earlier value or none, never
  // a mixture of old and new chunks.
  void set(const std::string& key, const std::string& value);
  // Removes the value and its chunks; an absent value is no error.
  void remove(const std::string& key);

 private:
  std::unique_ptr<CredentialEntry> credential_entry(const std::string& name);
  void delete_stale_chunks(const std::string& key, std::uint64_t first);

  std::shared_ptr<CredentialStore> store_;
  std::string service_;
  KeyLocks locks_;
};

// Binds secret_get, secret_set and secret_delete over the given store.
void bind_commands(ipc::CommandTable& table, std::shared_ptr<SecretStore> store);
// Binds them over the desktop's Secret Service, service name = the application identifier.
void register_commands(ipc::CommandTable& table);

}  // namespace kestro::secure_store
