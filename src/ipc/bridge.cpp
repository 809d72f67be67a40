#include "ipc/bridge.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "base/json_messages.h"
#include "runtime/runtime.h"

namespace kestro::app {
namespace {

std::string as_text(const json& v) {
  if (!v.is_string()) common::throw_invalid_type(v, "a string");
  return v.get<std::string>();
}

uint64_t as_unsigned(const json& v, uint64_t max, std::string_view name) {
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n > max) common::throw_invalid_value(v, name);
    return n;
  }
  if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    if (n >= 0 && static_cast<uint64_t>(n) <= max) return static_cast<uint64_t>(n);
    common::throw_invalid_value(v, name);
  }
  common::throw_invalid_type(v, name);
}

bool as_bool(const json& v) {
  if (!v.is_boolean()) common::throw_invalid_type(v, "a boolean");
  return v.get<bool>();
}

std::vector<std::string> as_text_list(const json& v) {
  if (!v.is_array()) common::throw_invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(as_text(e));
  return out;
}

TextMap as_text_map(const json& v) {
  if (!v.is_object()) common::throw_invalid_type(v, "a map");
  TextMap out;
  for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = as_text(it.value());
  return out;
}

bool is_optional(ArgKind k) {
  return k == ArgKind::OptCount || k == ArgKind::OptMillis || k == ArgKind::OptBool || k == ArgKind::OptText ||
         k == ArgKind::OptTextMap;
}

std::string refusal(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// "__CHANNEL__:" then digits (one leading '+' allowed) that fit 32 bits unsigned.
std::optional<uint32_t> parse_channel(const std::string& s) {
  static constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (s.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  std::string_view rest = std::string_view(s).substr(kPrefix.size());
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(n);
}

void answer(const CommandCall& call, bool ok, json value) {
  if (call.respond) call.respond(ok, std::move(value));
}

// Runs a body and answers the call with its value or its message.
void run_body(const CommandDef& def, CommandCall& call) {
  Args args;
  try {
    args = decode_args(def, call);
  } catch (const std::invalid_argument& e) {
    answer(call, false, json(e.what()));
    return;
  }
  CallContext ctx{def.name, call.window};
  try {
    json result = def.body(args, ctx);
    answer(call, true, std::move(result));
  } catch (const CommandError& e) {
    answer(call, false, json(e.what()));
  } catch (const std::exception& e) {
    answer(call, false, json(e.what()));
  } catch (...) {
    answer(call, false, json("erro desconhecido"));
  }
}

}  // namespace

bool ProgressChannel::send(const json& record) const {
  auto w = window_.lock();
  if (!w) return false;
  return w->deliver_channel(id_, record);
}

const std::any& Args::get(std::string_view key) const {
  auto it = values_.find(std::string(key));
  if (it == values_.end()) throw std::logic_error("argumento não decodificado: " + std::string(key));
  return it->second;
}

const std::string& Args::text(std::string_view key) const { return std::any_cast<const std::string&>(get(key)); }
const std::vector<std::string>& Args::text_list(std::string_view key) const {
  return std::any_cast<const std::vector<std::string>&>(get(key));
}
bool Args::boolean(std::string_view key) const { return std::any_cast<bool>(get(key)); }
uint16_t Args::port(std::string_view key) const { return std::any_cast<uint16_t>(get(key)); }
std::optional<uint32_t> Args::opt_count(std::string_view key) const {
  return std::any_cast<std::optional<uint32_t>>(get(key));
}
std::optional<uint64_t> Args::opt_millis(std::string_view key) const {
  return std::any_cast<std::optional<uint64_t>>(get(key));
}
std::optional<bool> Args::opt_bool(std::string_view key) const { return std::any_cast<std::optional<bool>>(get(key)); }
std::optional<std::string> Args::opt_text(std::string_view key) const {
  return std::any_cast<std::optional<std::string>>(get(key));
}
const TextMap& Args::text_map(std::string_view key) const { return std::any_cast<const TextMap&>(get(key)); }
std::optional<TextMap> Args::opt_text_map(std::string_view key) const {
  return std::any_cast<std::optional<TextMap>>(get(key));
}
const ChannelRef& Args::channel(std::string_view key) const { return std::any_cast<const ChannelRef&>(get(key)); }

Args decode_args(const CommandDef& def, const CommandCall& call) {
  Args args;
  for (const ArgSpec& spec : def.args) {
    const std::string& key = spec.key;
    if (std::holds_alternative<std::vector<uint8_t>>(call.body)) {
      throw std::invalid_argument(refusal(key, def.name,
                                          "command " + def.name + " expected a value for key " + key +
                                              " but the IPC call used a bytes payload"));
    }
    const json& body = std::get<json>(call.body);
    const json* value = nullptr;
    if (body.is_object()) {
      auto it = body.find(key);
      if (it != body.end()) value = &*it;
    }
    const bool optional = is_optional(spec.kind);
    if (!value) {
      if (!optional)
        throw std::invalid_argument(refusal(key, def.name, "command " + def.name + " missing required key " + key));
    }
    try {
      const bool none = !value || value->is_null();
      switch (spec.kind) {
        case ArgKind::Text: args.set(key, as_text(*value)); break;
        case ArgKind::TextList: args.set(key, as_text_list(*value)); break;
        case ArgKind::Bool: args.set(key, as_bool(*value)); break;
        case ArgKind::Port: args.set(key, static_cast<uint16_t>(as_unsigned(*value, 0xffff, "u16"))); break;
        case ArgKind::OptCount:
          args.set(key, none ? std::optional<uint32_t>{}
                             : std::optional<uint32_t>(static_cast<uint32_t>(as_unsigned(*value, 0xffffffffu, "u32"))));
          break;
        case ArgKind::OptMillis:
          args.set(key, none ? std::optional<uint64_t>{}
                             : std::optional<uint64_t>(as_unsigned(*value, std::numeric_limits<uint64_t>::max(), "u64")));
          break;
        case ArgKind::OptBool: args.set(key, none ? std::optional<bool>{} : std::optional<bool>(as_bool(*value))); break;
        case ArgKind::OptText:
          args.set(key, none ? std::optional<std::string>{} : std::optional<std::string>(as_text(*value)));
          break;
        case ArgKind::TextMap: args.set(key, as_text_map(*value)); break;
        case ArgKind::OptTextMap:
          args.set(key, none ? std::optional<TextMap>{} : std::optional<TextMap>(as_text_map(*value)));
          break;
        case ArgKind::Record: {
          auto it = def.records.find(key);
          if (it == def.records.end()) {
            args.set(key, *value);  // no decoder bound: the body reads the raw JSON
          } else {
            args.set(key, it->second(*value));
          }
          break;
        }
        case ArgKind::Channel: {
          const std::string text = as_text(*value);
          auto id = parse_channel(text);
          if (!id)
            throw std::invalid_argument("invalid channel value `" + text +
                                        "`, expected a string in the `__CHANNEL__:ID` format");
          args.set(key, std::make_shared<ProgressChannel>(call.window, *id));
          break;
        }
      }
    } catch (const std::invalid_argument&) {
      throw;
    } catch (const std::exception& e) {
      throw std::invalid_argument(refusal(key, def.name, e.what()));
    }
  }
  return args;
}

std::string not_found_message(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool dispatch_command(const CommandTable& table, CommandCall call) {
  const CommandDef* def = table.find(call.name);
  if (!def) return false;
  if (def->mode == Mode::Sync) {
    run_body(*def, call);
    return true;
  }
  // Async: the task owns the call; nobody waits for it. Command bodies are blocking C++ code,
  // so they run on the blocking pool, which grows instead of starving other tasks.
  runtime::Runtime::get().spawn_blocking([def, call = std::move(call)]() mutable { run_body(*def, call); });
  return true;
}


// ---------------------------------------------------------------------------------------
// The command table.

CommandTable CommandTable::standard() {
  using K = ArgKind;
  const auto S = Mode::Sync;
  const auto A = Mode::Async;
  const std::vector<ArgSpec> nas = {{"host", K::Text}, {"port", K::Port}, {"https", K::Bool}, {"allowInvalidCert", K::Bool}};
  auto with = [](std::vector<ArgSpec> base, std::vector<ArgSpec> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  CommandTable t;
  t.defs_ = {
      {"log_line", S, {{"escopo", K::Text}, {"mensagem", K::Text}}, {}, {}},
      {"system_info", S, {}, {}, {}},
      {"install_window_fixes", S, {}, {}, {}},
      {"authorize_asset_paths", S, {{"paths", K::TextList}}, {}, {}},
      {"download_image", A, {{"url", K::Text}, {"onProgress", K::Channel}}, {}, {}},
      {"download_photos_zip", A, {{"files", K::Record}, {"destPath", K::Text}, {"onProgress", K::Channel}}, {}, {}},
      {"download_file_to", A, {{"url", K::Text}, {"destPath", K::Text}}, {}, {}},
      {"save_print_file", S, {{"dir", K::Text}, {"filename", K::Text}, {"dataBase64", K::Text}}, {}, {}},
      {"save_text_file", S, {{"destPath", K::Text}, {"content", K::Text}}, {}, {}},
      {"read_text_file", S, {{"path", K::Text}}, {}, {}},
      {"read_image_data_url", S, {{"path", K::Text}}, {}, {}},
      {"read_raw_thumb_data_url", S, {{"path", K::Text}, {"max", K::OptCount}}, {}, {}},
      {"list_dir_images", S, {{"path", K::Text}}, {}, {}},
      {"expand_dropped_paths", S, {{"paths", K::TextList}, {"exts", K::TextList}}, {}, {}},
      {"find_images_by_stems", A, {{"dirs", K::TextList}, {"stems", K::TextList}, {"maxDepth", K::OptCount}}, {}, {}},
      {"syno_login", A,
       {{"host", K::Text}, {"port", K::Port}, {"https", K::Bool}, {"account", K::Text}, {"password", K::Text},
        {"allowInvalidCert", K::Bool}},
       {}, {}},
      {"syno_logout", A, with(nas, {{"sid", K::Text}}), {}, {}},
      {"syno_find_by_stems", A, with(nas, {{"sid", K::Text}, {"folders", K::TextList}, {"stems", K::TextList}}), {}, {}},
      {"syno_fetch_original", A, with(nas, {{"account", K::Text}, {"sid", K::Text}, {"path", K::Text}}), {}, {}},
      {"syno_list_folders", A, with(nas, {{"sid", K::Text}, {"path", K::OptText}}), {}, {}},
      {"syno_clear_cache", S, {{"host", K::Text}, {"account", K::Text}}, {}, {}},
      {"optimize_image", A,
       {{"inputPath", K::Text}, {"outputPath", K::Text}, {"options", K::Record}, {"jobId", K::OptText}}, {}, {}},
      {"cancel_optimize", S, {{"jobId", K::Text}}, {}, {}},
      {"secret_get", A, {{"key", K::Text}}, {}, {}},
      {"secret_set", A, {{"key", K::Text}, {"value", K::Text}}, {}, {}},
      {"secret_delete", A, {{"key", K::Text}}, {}, {}},
      {"ltv_tools_install", A, {{"onProgress", K::Channel}}, {}, {}},
      {"ltv_file_size", S, {{"path", K::Text}}, {}, {}},
      // ltv_probe and ltv_package run for minutes: async, so no window freezes meanwhile.
      {"ltv_probe", A, {{"path", K::Text}}, {}, {}},
      {"ltv_package", A,
       {{"sourcePath", K::Text}, {"videoId", K::Text}, {"recipe", K::Record}, {"onProgress", K::Channel}}, {}, {}},
      {"ltv_put_file", A,
       {{"url", K::Text}, {"path", K::Text}, {"contentType", K::Text}, {"extraHeaders", K::OptTextMap},
        {"onProgress", K::Channel}},
       {}, {}},
      {"ltv_cleanup_package", S, {{"dir", K::Text}}, {}, {}},
      {"ltv_media_tools", S, {}, {}, {}},
      {"ltv_tools_remove", S, {}, {}, {}},
      {"net_probe", A,
       {{"url", K::Text}, {"timeoutMs", K::OptMillis}, {"http1Only", K::OptBool}, {"semProxy", K::OptBool}}, {}, {}},
      {"api_fetch", A,
       {{"method", K::Text}, {"url", K::Text}, {"headers", K::TextMap}, {"body", K::OptText}, {"timeoutMs", K::OptMillis}},
       {}, {}},
      {"net_matrix", A, {{"url", K::Text}, {"repeticoes", K::OptCount}}, {}, {}},
  };
  return t;
}

CommandDef& CommandTable::def(std::string_view name) {
  for (auto& d : defs_)
    if (d.name == name) return d;
  throw std::logic_error("comando desconhecido na tabela: " + std::string(name));
}

void CommandTable::bind(std::string_view name, Body body) { def(name).body = std::move(body); }

void CommandTable::bind_record(std::string_view name, std::string_view key, RecordDecoder decoder) {
  def(name).records[std::string(key)] = std::move(decoder);
}

const CommandDef* CommandTable::find(std::string_view name) const {
  for (const auto& d : defs_)
    if (d.name.size() == name.size() && d.name == name) return d.body ? &d : nullptr;
  return nullptr;
}

}  // namespace kestro::app
