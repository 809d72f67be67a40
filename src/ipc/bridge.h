#pragma once
// The command bridge: the table of the 37 application commands, argument decoding with the
// shell's English refusals, and dispatch on the UI thread or the async runtime.
//
// A module binds its bodies by name:
//   void register_commands(kestro::ipc::CommandTable& t) {
//     t.bind("read_text_file", [](const Args& a, CallContext&) { return json(read(a.text("path"))); });
//   }
// A body returns the answer (json) or throws kestro::CommandError with the Portuguese message.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace kestro::ipc {

// The window (and its web view) that made a call. The shell implements it; tests use a fake.
class CallingWindow {
 public:
  virtual ~CallingWindow() = default;
  virtual std::string label() const = 0;
  // Queues one record for the page's channel `id`. Any thread; ordered per window.
  // Returns false when the window is gone.
  virtual bool deliver_channel(uint32_t id, const json& record) = 0;
  // False when the call came from a web view that is not its window's own.
  virtual bool has_own_webview() const { return true; }
  // Reload-on-crash and restore behaviour (install_window_fixes).
  virtual void install_window_fixes() {}
};
using WindowRef = std::shared_ptr<CallingWindow>;

// One-way progress channel bound to the calling window. send() is safe from any thread;
// records reach the page in the order sent; a send to a gone window fails quietly.
class ProgressChannel {
 public:
  ProgressChannel(std::weak_ptr<CallingWindow> window, uint32_t id) : window_(std::move(window)), id_(id) {}
  bool send(const json& record) const;
  uint32_t id() const { return id_; }

 private:
  std::weak_ptr<CallingWindow> window_;
  uint32_t id_;
};
using ChannelRef = std::shared_ptr<ProgressChannel>;

// One page call as the shell hands it over.
struct CommandCall {
  std::string name;
  // The call body: a JSON value, or a raw byte payload.
  std::variant<json, std::vector<uint8_t>> body = json::object();
  WindowRef window;
  // Answers the call exactly once: ok=true resolves with value, ok=false rejects with value.
  std::function<void(bool ok, json value)> respond;
  // Arguments whose value the bridge did not take from the call's text, with the reason
  // (see read_call_json); the key "" stands for the body as a whole.
  std::map<std::string, std::string> refused;
};

// The bridge's bounds on the JSON text of a call, checked while it is read, before anything
// is put into ordered objects (whose key look-up is linear).
inline constexpr size_t kMaxJsonDepth = 128;
inline constexpr size_t kMaxObjectEntries = 10000;
inline constexpr size_t kMaxJsonValues = 1000000;
// Text arguments hold at most this many bytes unless their table entry says otherwise.
inline constexpr size_t kMaxTextBytes = 64 * 1024;
inline constexpr size_t kMaxLargeTextBytes = size_t{512} * 1024 * 1024;

// One call's JSON text as read by the bridge.
struct CallJson {
  bool is_json = false;  // false: the text is not JSON at all (value is null)
  json value;
  // Argument key -> why its value was not taken: it broke a bound or held a lone UTF-16
  // surrogate (which JSON text may escape but UTF-8 cannot carry). Such values read as null.
  // "" when the arguments object itself broke a bound (it is then cut at the bound).
  std::map<std::string, std::string> refused;
};

// Reads the JSON text of a call's arguments: the whole text is the arguments object.
CallJson read_call_json(std::string_view text);
// Reads the JSON text of a whole page message, whose member "args" is the arguments object;
// bounds broken outside it are reported under "".
CallJson read_message_json(std::string_view text);

enum class ArgKind {
  Text,
  TextList,
  Bool,
  Port,
  OptCount,
  OptMillis,
  OptU64,  // an optional u64 (a byte count, for one)
  OptBool,
  OptText,
  TextMap,
  OptTextMap,
  Record,
  OptRecord,  // absent or null: the decoder (if any) gets null; without one the value is null
  Count,      // a required u32
  Channel,
};

using TextMap = std::map<std::string, std::string>;

// Decoded arguments of one call. Accessors take the key as the table names it.
class Args {
 public:
  const std::string& text(std::string_view key) const;
  const std::vector<std::string>& text_list(std::string_view key) const;
  bool boolean(std::string_view key) const;
  uint16_t port(std::string_view key) const;
  std::optional<uint32_t> opt_count(std::string_view key) const;
  uint32_t count(std::string_view key) const;
  std::optional<uint64_t> opt_millis(std::string_view key) const;
  std::optional<uint64_t> opt_u64(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  const TextMap& text_map(std::string_view key) const;
  std::optional<TextMap> opt_text_map(std::string_view key) const;
  const ChannelRef& channel(std::string_view key) const;
  // A record decoded by the decoder its module bound (see CommandTable::bind_record).
  template <class T>
  const T& record(std::string_view key) const {
    return std::any_cast<const T&>(get(key));
  }

  void set(std::string key, std::any value) { values_[std::move(key)] = std::move(value); }
  bool has(std::string_view key) const { return values_.count(std::string(key)) > 0; }

 private:
  const std::any& get(std::string_view key) const;
  std::map<std::string, std::any> values_;
};

struct CallContext {
  std::string command;
  WindowRef window;
};

using Body = std::function<json(const Args&, CallContext&)>;
// Decodes a record argument; throws std::exception whose what() is the reason.
using RecordDecoder = std::function<std::any(const json&)>;

enum class Mode { Sync, Async };

struct ArgSpec {
  std::string key;
  ArgKind kind;
  size_t max_bytes = kMaxTextBytes;  // texts (and each text of a list or map) longer than this are refused
};

struct CommandDef {
  std::string name;
  Mode mode;
  std::vector<ArgSpec> args;
  Body body;  // empty until a module binds it
  std::map<std::string, RecordDecoder> records;
};

class CommandTable {
 public:
  // The 37 commands with their modes and arguments in decoding order, no body bound.
  static CommandTable standard();

  void bind(std::string_view name, Body body);
  void bind_record(std::string_view name, std::string_view key, RecordDecoder decoder);

  // Exact lookup (byte for byte); nullptr when no command has the name or no body is bound.
  const CommandDef* find(std::string_view name) const;
  const std::vector<CommandDef>& all() const { return defs_; }
  // Adds a command beyond the 37 (only the end-to-end test build does this).
  void define(CommandDef def) { defs_.push_back(std::move(def)); }

 private:
  CommandDef& def(std::string_view name);
  std::vector<CommandDef> defs_;
};

// Decodes every argument of def from the call, in order. Throws std::invalid_argument with
// the bridge's full refusal text on the first failure.
Args decode_args(const CommandDef& def, const CommandCall& call);

// Decodes arguments given as a JSON value (a shell service's call) with the same kinds, bounds
// and refusals as a command's, the refusals naming `command`. Channel arguments send to `window`.
Args decode_json_args(std::string_view command, const std::vector<ArgSpec>& specs, const json& args,
                      std::map<std::string, RecordDecoder> records = {}, WindowRef window = nullptr);

// Finds the command and runs it (sync: now, on this thread; async: on the runtime).
// Returns false, leaving the call unanswered, when no command has the name.
bool dispatch_command(const CommandTable& table, CommandCall call);

// Text of the shell's refusal for an unknown name.
std::string not_found_message(std::string_view name);

}  // namespace kestro::ipc
