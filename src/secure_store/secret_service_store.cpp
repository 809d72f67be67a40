/*
 * Keeps text entries in the desktop keyring through libsecret's synchronous calls.
 * SecretServiceStore::open obtains the service and wraps it in an entry; each operation on that
 * entry then makes one call with a fresh ErrorSlot and Deadline. The Deadline arms a runtime timer
 * that cancels a call which takes too long, and fail turns the outcome into StoreUnreachable or
 * StoreError. The cancelling task runs on a runtime worker, so these blocking calls belong off the
 * worker pool, or they could hold up their own timeout.
 */
#include "secure_store/secret_service_store.h"

#include <libsecret/secret.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/utf8.h"
#include "runtime/runtime.h"

namespace kestro::secure_store {
namespace {

// With SECRET_SCHEMA_NONE the schema name takes part in matching, so changing it or an attribute
// name would leave existing items unfound. The null name ends the attribute list.
const SecretSchema kSchema = {
    "app.kestrolumivarda.uploader.Credential",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// unique_ptr skips its deleter for a null pointer, so none of these release functions has to
// handle null.
struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectDeleter {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct TableDeleter {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using ServicePtr = std::unique_ptr<SecretService, ObjectDeleter>;
using TablePtr = std::unique_ptr<GHashTable, TableDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

// Collects a GError an API call fills in.
class ErrorSlot {
 public:
  // GLib expects the pointed-to error to be null before a call, so a slot serves one call unless
  // take() has emptied it.
  GError** out() { return &raw_; }
  ErrorPtr take() {
    ErrorPtr e(raw_);
    // Ownership has moved to the returned pointer; clearing this stops the destructor from freeing
    // the error twice.
    raw_ = nullptr;
    return e;
  }
  explicit operator bool() const { return raw_ != nullptr; }
  ~ErrorSlot() {
    if (raw_) g_error_free(raw_);
  }

 private:
  GError* raw_ = nullptr;
};

std::atomic<int64_t> g_wait_ms{kDefaultVaultWait.count()};

// A cancellable that cancels itself when the wait is over.
class Deadline {
 public:
  // The wait is read once, so a later set_vault_wait leaves a call in progress alone and fail
  // reports the limit that really applied.
  Deadline() : cancellable_(g_cancellable_new()), wait_ms_(g_wait_ms.load()) {
    // The timer task owns a reference of its own, dropped with the task (run or cancelled).
    std::shared_ptr<GCancellable> held(G_CANCELLABLE(g_object_ref(cancellable_)),
                                       [](GCancellable* p) { g_object_unref(p); });
    // std::function needs copyable captures, which the shared_ptr provides while still dropping
    // the reference once.
    timer_ = runtime::Runtime::get().after(std::chrono::milliseconds(wait_ms_),
                                           [held] { g_cancellable_cancel(held.get()); });
  }
  ~Deadline() {
    // The task may already have passed to the worker queue, where this cannot stop it; it then
    // cancels an object that its own reference keeps alive.
    runtime::Runtime::get().cancel_timer(timer_);
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }
  bool expired() const { return g_cancellable_is_cancelled(cancellable_); }
  int64_t wait_ms() const { return wait_ms_; }

 private:
  GCancellable* cancellable_;
  int64_t wait_ms_;
  uint64_t timer_ = 0;
};

[[noreturn]] void fail(ErrorSlot& slot, const Deadline& deadline) {
  ErrorPtr e = slot.take();
  // Tested first because a cancelled call reports only a generic cancellation error. The seconds
  // are whole: 25000 ms reads as 25, 1500 ms as 1.
  if (deadline.expired())
    throw StoreUnreachable("o Secret Service não respondeu em " + std::to_string(deadline.wait_ms() / 1000) +
                           " s (o desbloqueio do chaveiro não pôde ser pedido)");
  throw StoreError(e && e->message ? e->message : "erro desconhecido do Secret Service");
}

class SecretServiceEntry : public CredentialEntry {
 public:
  SecretServiceEntry(ServicePtr svc, std::string service, std::string name)
      : svc_(std::move(svc)),
        service_(std::move(service)),
        name_(std::move(name)),
        target_(target_name(service_, name_)) {}

  void set_text(const std::string& text) override {
    const std::size_t bytes = base::utf16_length(text) * 2;
    // The limit is inclusive: 1280 plain letters take 2560 bytes and pass, 1281 take 2562 and are
    // refused before the keyring is contacted.
    if (bytes > kMaxEntryBytes)
      throw StoreError("o texto ocupa " + std::to_string(bytes) + " bytes em UTF-16, acima do limite de " +
                       std::to_string(kMaxEntryBytes) + " bytes por entrada do cofre");
    ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    TablePtr attrs = attributes();
    ErrorSlot err;
    Deadline deadline;
    // An item with the same attributes is replaced rather than duplicated. target_ doubles as the
    // label shown in keyring tools.
    const gboolean ok = secret_service_store_sync(svc_.get(), &kSchema, attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                  target_.c_str(), value.get(), deadline.get(), err.out());
    if (!ok || err) fail(err, deadline);
  }

  std::optional<std::string> get_text() override {
    TablePtr attrs = attributes();
    ErrorSlot err;
    Deadline deadline;
    ValuePtr value(secret_service_lookup_sync(svc_.get(), &kSchema, attrs.get(), deadline.get(), err.out()));
    // A null value means either failure or no match, so the error has to be ruled out before
    // reporting an absent entry.
    if (err) fail(err, deadline);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    std::string text(data ? data : "", data ? length : 0);
    // Other programs can write to the keyring too, so the bytes are checked before they are handed
    // on as text.
    if (!base::utf8_valid(text)) throw StoreError("a entrada do cofre não contém um texto válido");
    return text;
  }

  bool remove() override {
    TablePtr attrs = attributes();
    ErrorSlot err;
    Deadline deadline;
    const gboolean removed = secret_service_clear_sync(svc_.get(), &kSchema, attrs.get(), deadline.get(), err.out());
    // FALSE also comes back on failure; only without an error does it mean that nothing matched.
    if (err) fail(err, deadline);
    return removed != FALSE;
  }

 private:
  // The table points into this entry's strings; it lives no longer than the call.
  TablePtr attributes() const {
    // Created without free functions, the table borrows its keys and values. The casts only
    // satisfy GLib's untyped pointers.
    TablePtr t(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(t.get(), const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
    g_hash_table_insert(t.get(), const_cast<char*>("username"), const_cast<char*>(name_.c_str()));
    g_hash_table_insert(t.get(), const_cast<char*>("target"), const_cast<char*>(target_.c_str()));
    return t;
  }

  ServicePtr svc_;
  std::string service_;
  std::string name_;
  std::string target_;
};

}  // namespace

void set_vault_wait(std::chrono::milliseconds wait) {
  g_wait_ms.store(wait.count());
}

std::unique_ptr<CredentialEntry> SecretServiceStore::open(const std::string& service, const std::string& name) {
  ErrorSlot err;
  Deadline deadline;
  // libsecret keeps one shared connection per process and hands out references to it.
  ServicePtr svc(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.get(), err.out()));
  // Only the service is reached here; whether the entry exists is first learned from an operation
  // on it.
  if (!svc || err) fail(err, deadline);
  return std::make_unique<SecretServiceEntry>(std::move(svc), service, name);
}

}  // namespace kestro::secure_store
