#pragma once
// Calls commands through the bridge, as the page does, and waits for the answer.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/bridge.h"

namespace kestro::testing {

// A calling window that keeps every channel record it receives.
class FakeWindow : public ipc::CallingWindow {
 public:
  explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  bool deliver_channel(uint32_t id, const json& record) override;
  bool has_own_webview() const override { return own_webview; }
  void install_window_fixes() override { ++fixes_installed; }

  // Records received on channel id, in order.
  std::vector<json> records(uint32_t id = 1) const;

  bool own_webview = true;
  int fixes_installed = 0;

 private:
  std::string label_;
  mutable std::mutex mu_;
  std::vector<std::pair<uint32_t, json>> records_;
};

struct CallResult {
  bool handled = true;  // false: no command has the name ("Command {} not found")
  bool ok = false;
  json value;
  // The rejection message (value as text), "" when ok.
  std::string error() const { return (!ok && value.is_string()) ? value.get<std::string>() : std::string(); }
};

// Dispatches name(args) over table and waits (up to timeout) for the answer.
CallResult call(const ipc::CommandTable& table, const std::string& name, json args,
                std::shared_ptr<FakeWindow> window = nullptr,
                std::chrono::milliseconds timeout = std::chrono::seconds(120));
// Same, with the arguments as the page's JSON text, read by the bridge (its bounds and its
// refusal of lone surrogates included).
CallResult call_text(const ipc::CommandTable& table, const std::string& name, std::string_view args_json,
                     std::chrono::milliseconds timeout = std::chrono::seconds(120));
// Same, with a raw byte body.
CallResult call_bytes(const ipc::CommandTable& table, const std::string& name, std::vector<uint8_t> bytes);

// A fresh table of the 37 commands with only the given module's bodies bound.
template <class Register>
ipc::CommandTable table_with(Register reg) {
  ipc::CommandTable t = ipc::CommandTable::standard();
  reg(t);
  return t;
}

// Temporary folder removed at destruction; also points HOME and XDG_* at it when asked.
class TempDir {
 public:
  explicit TempDir(bool as_home = false);
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
  std::vector<std::pair<std::string, std::string>> saved_env_;
};

}  // namespace kestro::testing
