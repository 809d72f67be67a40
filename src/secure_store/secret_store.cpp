#include "secure_store/secret_store.h"

#include <vector>

#include "base/error.h"
#include "base/utf8.h"

namespace kestro::secure_store {
namespace {

constexpr const char* kInvalidKey = "Identificador de segredo inválido.";
constexpr const char* kTooBig = "Segredo muito grande.";
constexpr const char* kInvalidManifest = "Manifesto de segredo inválido.";
const std::string kVaultPrefix = "Não foi possível acessar o cofre do sistema: ";
const std::string kSavePrefix = "Não foi possível salvar o segredo: ";
const std::string kReadPrefix = "Não foi possível ler o segredo: ";
const std::string kRemovePrefix = "Não foi possível remover o segredo: ";

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

// The value cut into pieces of kChunkChars characters (the last holds the rest).
std::vector<std::string_view> split_pieces(std::string_view value) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0, i = 0, chars = 0;
  while (i < value.size()) {
    i = base::utf8_next(value, i);
    if (++chars == kChunkChars) {
      pieces.push_back(value.substr(start, i - start));
      start = i;
      chars = 0;
    }
  }
  if (chars > 0 || pieces.empty()) pieces.push_back(value.substr(start));
  return pieces;
}

// The command's message for a store failure: the vault's when the store did not answer.
CommandError store_failure(const StoreError& e, const std::string& prefix) {
  const bool unreachable = dynamic_cast<const StoreUnreachable*>(&e) != nullptr;
  return CommandError((unreachable ? kVaultPrefix : prefix) + e.what());
}

void write_text(CredentialEntry& entry, std::string_view text) {
  try {
    entry.set_text(std::string(text));
  } catch (const StoreError& e) {
    throw store_failure(e, kSavePrefix);
  }
}

std::optional<std::string> read_text(CredentialEntry& entry) {
  try {
    return entry.get_text();
  } catch (const StoreError& e) {
    throw store_failure(e, kReadPrefix);
  }
}

}  // namespace

bool is_valid_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return false;
  for (char c : key)
    if (!is_key_char(c)) return false;
  return true;
}

std::string chunk_name(std::string_view key, std::uint64_t index) {
  std::string name(key);
  name += "__c";
  name += std::to_string(index);
  return name;
}

std::string chunk_manifest(std::uint64_t n) {
  return std::string(kChunkMarker) + std::to_string(n);
}

std::optional<std::uint64_t> parse_manifest(std::string_view text) {
  if (!text.starts_with(kChunkMarker)) return std::nullopt;
  std::string_view rest = text.substr(kChunkMarker.size());
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) throw CommandError(kInvalidManifest);
  std::uint64_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') throw CommandError(kInvalidManifest);
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) throw CommandError(kInvalidManifest);
    n = n * 10 + digit;
  }
  return n;
}

KeyLocks::Guard::Guard(KeyLocks& locks, const std::string& key, bool exclusive) : locks_(locks), exclusive_(exclusive) {
  {
    std::lock_guard lock(locks_.mu_);
    it_ = locks_.slots_.try_emplace(key).first;
    ++it_->second.users;
  }
  if (exclusive_)
    it_->second.mu.lock();
  else
    it_->second.mu.lock_shared();
}

KeyLocks::Guard::~Guard() {
  if (exclusive_)
    it_->second.mu.unlock();
  else
    it_->second.mu.unlock_shared();
  std::lock_guard lock(locks_.mu_);
  if (--it_->second.users == 0) locks_.slots_.erase(it_);
}

SecretStore::SecretStore(std::shared_ptr<CredentialStore> store, std::string service)
    : store_(std::move(store)), service_(std::move(service)) {}

std::unique_ptr<CredentialEntry> SecretStore::credential_entry(const std::string& name) {
  if (!is_valid_key(name)) throw CommandError(kInvalidKey);
  try {
    return store_->open(service_, name);
  } catch (const StoreError& e) {
    throw CommandError(kVaultPrefix + e.what());
  }
}

void SecretStore::delete_stale_chunks(const std::string& key, std::uint64_t first) {
  for (std::uint64_t i = first;; ++i) {
    try {
      if (!credential_entry(chunk_name(key, i))->remove()) return;
    } catch (const CommandError&) {
      return;
    } catch (const StoreError&) {
      return;
    }
  }
}

std::optional<std::string> SecretStore::get(const std::string& key) {
  KeyLocks::Guard guard(locks_, key, false);
  auto main = credential_entry(key);
  std::optional<std::string> text = read_text(*main);
  if (!text) return std::nullopt;
  const std::optional<std::uint64_t> count = parse_manifest(*text);
  if (!count) return text;
  std::string value;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto chunk = credential_entry(chunk_name(key, i));
    std::optional<std::string> piece = read_text(*chunk);
    if (!piece) return std::nullopt;  // a missing chunk: the whole secret counts as absent
    value += *piece;
  }
  return value;
}

void SecretStore::set(const std::string& key, const std::string& value) {
  if (value.size() > kMaxSecretBytes) throw CommandError(kTooBig);
  const std::vector<std::string_view> pieces = split_pieces(value);
  KeyLocks::Guard guard(locks_, key, true);

  if (pieces.size() == 1) {
    // One entry: replacing it switches from the old value to the new at once; the chunks of an
    // earlier, longer value are left over and go afterwards.
    write_text(*credential_entry(key), value);
    delete_stale_chunks(key, 0);
    return;
  }

  const std::uint64_t n = pieces.size();
  // Every name this call writes passes the key rule before anything is written. The last
  // chunk's name is the longest.
  if (!is_valid_key(key) || !is_valid_key(chunk_name(key, n - 1))) throw CommandError(kInvalidKey);

  // The chunks are rewritten in place. While the main entry still names chunks of the earlier
  // value, a failure half-way would leave it pointing at a mix of old and new pieces; so such a
  // manifest is removed first, and a failed call then leaves no value rather than a wrong one.
  // A main entry that holds a whole value stays until the new manifest replaces it.
  {
    auto main = credential_entry(key);
    std::optional<std::string> current;
    try {
      current = main->get_text();
      if (current && current->starts_with(kChunkMarker)) main->remove();
    } catch (const StoreError& e) {
      throw store_failure(e, kSavePrefix);
    }
  }

  for (std::uint64_t i = 0; i < n; ++i) write_text(*credential_entry(chunk_name(key, i)), pieces[i]);
  delete_stale_chunks(key, n);
  write_text(*credential_entry(key), chunk_manifest(n));
}

void SecretStore::remove(const std::string& key) {
  KeyLocks::Guard guard(locks_, key, true);
  auto main = credential_entry(key);
  std::optional<std::string> failure;
  try {
    main->remove();  // removed or already absent: both are success
  } catch (const StoreUnreachable& e) {
    throw store_failure(e, kRemovePrefix);  // the chunks would each wait as long again
  } catch (const StoreError& e) {
    failure = kRemovePrefix + e.what();
  }
  delete_stale_chunks(key, 0);
  if (failure) throw CommandError(*failure);
}

}  // namespace kestro::secure_store
