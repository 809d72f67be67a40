/*
 * Keeps one process-wide receiver behind a mutex and hands it each granted path.
 */
#include "ipc/asset_grants.h"

#include <mutex>

namespace kestro::ipc {
namespace {

struct Receiver {
  std::mutex mu;
  AssetFileReceiver fn;
};

Receiver& receiver() {
  static Receiver r;
  return r;
}

}  // namespace

void set_asset_file_receiver(AssetFileReceiver fn) {
  std::lock_guard lock(receiver().mu);
  receiver().fn = std::move(fn);
}

void grant_asset_file(const std::filesystem::path& file) {
  AssetFileReceiver fn;
  {
    // Only the copy happens under the lock, so a receiver may call back into these functions.
    std::lock_guard lock(receiver().mu);
    fn = receiver().fn;
  }
  if (fn) fn(file);
}

}  // namespace kestro::ipc
