/*
 * Records each store operation and lets a hook throw or block before the wrapped store sees it.
 * Opening gives an entry that wraps the inner one and reports its later operations to the same
 * store. The entry holds that store by plain reference, so the store must outlive it. One mutex
 * guards the hook and the log.
 */
#include "secure_store/fault_store.h"

namespace kestro::testing {
namespace {

class FaultEntry : public secure_store::CredentialEntry {
 public:
  FaultEntry(FaultStore& store, std::unique_ptr<secure_store::CredentialEntry> inner, std::string name)
      : store_(store), inner_(std::move(inner)), name_(std::move(name)) {}
  void set_text(const std::string& text) override {
    store_.before({"set", name_});
    inner_->set_text(text);
  }
  std::optional<std::string> get_text() override {
    store_.before({"get", name_});
    return inner_->get_text();
  }
  bool remove() override {
    store_.before({"remove", name_});
    return inner_->remove();
  }

 private:
  FaultStore& store_;
  std::unique_ptr<secure_store::CredentialEntry> inner_;
  std::string name_;
};

}  // namespace

void FaultStore::set_hook(Hook hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

void FaultStore::fail_on(const std::string& kind, const std::string& name, const std::string& text) {
  set_hook([kind, name, text](const StoreOp& op) {
    if (op.kind == kind && op.name == name) throw secure_store::StoreError(text);
  });
}

std::vector<StoreOp> FaultStore::ops() const {
  std::lock_guard lock(mu_);
  return ops_;
}

std::vector<std::string> FaultStore::names_of(const std::string& kind) const {
  std::vector<std::string> out;
  for (const auto& op : ops())
    if (op.kind == kind) out.push_back(op.name);
  return out;
}

void FaultStore::clear_ops() {
  std::lock_guard lock(mu_);
  ops_.clear();
}

void FaultStore::before(const StoreOp& op) {
  Hook hook;
  {
    std::lock_guard lock(mu_);
    // Logged before the hook runs, so an operation that the hook makes fail still appears in
    // ops().
    ops_.push_back(op);
    // Copied so the hook runs without the mutex; a blocking hook would otherwise stall other
    // threads in ops() or set_hook().
    hook = hook_;
  }
  if (hook) hook(op);
}

std::unique_ptr<secure_store::CredentialEntry> FaultStore::open(const std::string& service, const std::string& name) {
  before({"open", name});
  return std::make_unique<FaultEntry>(*this, inner_->open(service, name), name);
}

}  // namespace kestro::testing
