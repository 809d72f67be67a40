#pragma once
// A credential store that passes every operation to another store, records it, and lets a
// test fail or hold any single operation.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "secure_store/credential_store.h"

namespace kestro::testing {

struct StoreOp {
  std::string kind;  // "open", "set", "get", "remove"
  std::string name;  // entry name
  bool operator==(const StoreOp&) const = default;
};

class FaultStore : public secure_store::CredentialStore {
 public:
  explicit FaultStore(std::shared_ptr<secure_store::CredentialStore> inner) : inner_(std::move(inner)) {}

  // Called before each operation reaches the inner store; may throw (a StoreError or anything
  // else) or block.
  using Hook = std::function<void(const StoreOp&)>;
  void set_hook(Hook hook);
  // Throws StoreError(text) on the operation kind of entry name, every time.
  void fail_on(const std::string& kind, const std::string& name, const std::string& text = "falha injetada");

  std::vector<StoreOp> ops() const;
  std::vector<std::string> names_of(const std::string& kind) const;
  void clear_ops();

  std::unique_ptr<secure_store::CredentialEntry> open(const std::string& service, const std::string& name) override;

  // Runs the hook and records the operation (used by the entries).
  void before(const StoreOp& op);

 private:
  std::shared_ptr<secure_store::CredentialStore> inner_;
  mutable std::mutex mu_;
  Hook hook_;
  std::vector<StoreOp> ops_;
};

}  // namespace kestro::testing
