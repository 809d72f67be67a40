#include "ipc/bridge.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <unordered_set>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "base/json_messages.h"
#include "runtime/runtime.h"

namespace kestro::ipc {
namespace {

std::string as_text(const json& v, size_t max_bytes = kMaxLargeTextBytes) {
  if (!v.is_string()) base::throw_invalid_type(v, "a string");
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() > max_bytes)
    throw std::runtime_error("invalid length " + std::to_string(s.size()) + ", expected a string of at most " +
                             std::to_string(max_bytes) + " bytes");
  return s;
}

uint64_t as_unsigned(const json& v, uint64_t max, std::string_view name) {
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n > max) base::throw_invalid_value(v, name);
    return n;
  }
  if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    if (n >= 0 && static_cast<uint64_t>(n) <= max) return static_cast<uint64_t>(n);
    base::throw_invalid_value(v, name);
  }
  base::throw_invalid_type(v, name);
}

bool as_bool(const json& v) {
  if (!v.is_boolean()) base::throw_invalid_type(v, "a boolean");
  return v.get<bool>();
}

std::vector<std::string> as_text_list(const json& v, size_t max_bytes) {
  if (!v.is_array()) base::throw_invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(as_text(e, max_bytes));
  return out;
}

TextMap as_text_map(const json& v, size_t max_bytes) {
  if (!v.is_object()) base::throw_invalid_type(v, "a map");
  TextMap out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key().size() > max_bytes)
      throw std::runtime_error("invalid length of a map key, expected at most " + std::to_string(max_bytes) + " bytes");
    out[it.key()] = as_text(it.value(), max_bytes);
  }
  return out;
}

bool is_optional(ArgKind k) {
  return k == ArgKind::OptCount || k == ArgKind::OptMillis || k == ArgKind::OptU64 || k == ArgKind::OptBool ||
         k == ArgKind::OptText || k == ArgKind::OptTextMap || k == ArgKind::OptRecord;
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

// ---------------------------------------------------------------------------------------
// Reading a call's JSON text within bounds.

// A noncharacter absent from the text stands for each lone surrogate escape while it is read
// ("\uD800" cannot become UTF-8; the reader would fail the whole text and the call could not
// even be answered). Returns "" when the text has no lone surrogate; the text is then unchanged.
std::string mark_lone_surrogates(std::string& text) {
  auto hex4 = [&](size_t at, uint32_t& out) {
    if (at + 4 > text.size()) return false;
    out = 0;
    for (size_t i = at; i < at + 4; ++i) {
      const char c = text[i];
      out <<= 4;
      if (c >= '0' && c <= '9')
        out |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        out |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        out |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  };
  std::vector<size_t> lone;  // offsets of the 'u' of each lone escape
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\' && i + 1 < text.size()) {
      ++i;
      uint32_t unit = 0;
      if (text[i] != 'u' || !hex4(i + 1, unit)) continue;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        uint32_t low = 0;
        if (i + 10 < text.size() && text[i + 5] == '\\' && text[i + 6] == 'u' && hex4(i + 7, low) && low >= 0xDC00 &&
            low <= 0xDFFF) {
          i += 10;  // a proper pair
          continue;
        }
        lone.push_back(i);
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        lone.push_back(i);
      }
      i += 4;
    }
  }
  if (lone.empty()) return {};
  // U+FDD0..U+FDEF are never assigned; take one the text does not hold in any spelling.
  for (uint32_t cp = 0xFDD0; cp <= 0xFDEF; ++cp) {
    const std::string utf8 = {static_cast<char>(0xEF), static_cast<char>(0xB7), static_cast<char>(0x80 | (cp & 0x3F))};
    char esc[8];
    std::snprintf(esc, sizeof esc, "%04x", static_cast<unsigned>(cp));
    bool used = text.find(utf8) != std::string::npos;
    for (size_t pos = 0; !used && (pos = text.find("\\u", pos)) != std::string::npos; pos += 2) {
      if (pos + 6 <= text.size() && strncasecmp(text.c_str() + pos + 2, esc, 4) == 0) used = true;
    }
    if (used) continue;
    for (size_t at : lone) std::memcpy(&text[at + 1], esc, 4);
    return utf8;
  }
  // Every candidate is in use (no real page does this): refuse them all as lone surrogates.
  for (size_t at : lone) std::memcpy(&text[at + 1], "fdd0", 4);
  return "\xEF\xB7\x90";
}

// Builds the value of a JSON text from the reader's events, checking the bounds as it goes.
// Objects are filled in text order without a look-up per key (a repeated key, which the page's
// own encoder never writes, is the one case that searches). A value that breaks a bound or holds
// a lone surrogate is skipped as a whole, and its argument is recorded as refused.
//
// Levels: the root value is level 0. With the arguments in the member "args" of a message, the
// arguments object is level 1 and each argument's value level 2; with the arguments as the
// whole text, they are levels 0 and 1.
class BoundedReader : public nlohmann::json_sax<json> {
 public:
  BoundedReader(std::string mark, bool args_in_member)
      : mark_(std::move(mark)), args_obj_level_(args_in_member ? 1 : 0), arg_level_(args_obj_level_ + 1) {}

  json root;
  std::map<std::string, std::string> refused;
  bool failed = false;

  bool null() override { return put(json()); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override {
    if (skip_ == 0 && has_mark(v)) {
      if (in_args() && stack_.size() >= arg_level_) return refuse(kLoneSurrogate, stack_.size(), false);
      replace_mark(v);
    }
    return put(json(std::move(v)));
  }
  bool binary(binary_t&) override { return put(json()); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (skip_ != 0) return true;
    Frame& f = stack_.back();
    f.key = std::move(k);
    if (has_mark(f.key)) {
      // A key of an argument's value: that argument is refused. A key of the arguments object
      // names an argument no command has (the bridge ignores it); elsewhere it is only text.
      if (in_args() && stack_.size() > arg_level_) return refuse(kLoneSurrogate, stack_.size(), false);
      replace_mark(f.key);
    }
    if (++f.entries > kMaxObjectEntries)
      return refuse("map with more than " + std::to_string(kMaxObjectEntries) + " entries", stack_.size() - 1, false);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    failed = true;
    return false;
  }

 private:
  static constexpr const char* kLoneSurrogate = "invalid unicode code point: lone UTF-16 surrogate in text";

  struct Frame {
    json* value;
    std::string key;  // the member being read (objects)
    size_t entries = 0;
    std::unordered_set<std::string> keys;  // filled once a repeated key must be looked for
  };

  bool has_mark(const std::string& v) const { return !mark_.empty() && v.find(mark_) != std::string::npos; }
  void replace_mark(std::string& v) const {
    for (size_t pos = 0; (pos = v.find(mark_, pos)) != std::string::npos; pos += 3)
      v.replace(pos, mark_.size(), "\xEF\xBF\xBD");
  }

  // The value being read lies inside the arguments object (or is that object).
  bool in_args() const {
    if (args_obj_level_ == 0) return true;
    return !stack_.empty() && stack_[0].value->is_object() && stack_[0].key == "args";
  }

  // A value at `level` broke a bound. `opening`: it is a container that has not been placed.
  // Records the refusal and skips the rest of the argument it belongs to (or of that value).
  bool refuse(const std::string& why, size_t level, bool opening) {
    size_t keep;
    std::string arg;
    const bool argument = in_args() && level >= arg_level_ && stack_.size() >= arg_level_;
    if (argument) {
      arg = stack_[arg_level_ - 1].key;
      keep = arg_level_;
    } else {
      keep = std::min(level, stack_.size());
    }
    refused.emplace(arg, why);
    skip_ = stack_.size() - keep + (opening ? 1 : 0);
    stack_.resize(keep);
    if (argument) {  // the argument reads as null
      auto& obj = stack_.back().value->get_ref<json::object_t&>();
      if (!obj.empty() && obj.back().first == arg)
        obj.back().second = nullptr;
      else
        place(json());
    }
    return true;
  }

  bool put(json v) {
    if (skip_ != 0) return true;
    if (++values_ > kMaxJsonValues)
      return refuse("more than " + std::to_string(kMaxJsonValues) + " values", stack_.size(), false);
    place(std::move(v));
    return true;
  }

  json* place(json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Frame& f = stack_.back();
    if (f.value->is_array()) {
      auto& arr = f.value->get_ref<json::array_t&>();
      arr.push_back(std::move(v));
      return &arr.back();
    }
    auto& obj = f.value->get_ref<json::object_t&>();
    if (f.keys.empty() && !obj.empty()) {
      for (const auto& e : obj) f.keys.insert(e.first);
    }
    if (!f.keys.insert(f.key).second && !obj.empty()) {
      for (auto& e : obj)
        if (e.first == f.key) {  // a repeated key: the later value wins
          e.second = std::move(v);
          return &e.second;
        }
    }
    // Appended without the ordered map's own key search (which would make n keys cost n²).
    auto& entries = static_cast<std::vector<std::pair<const std::string, json>>&>(obj);
    entries.emplace_back(f.key, std::move(v));
    return &entries.back().second;
  }

  bool open(json v) {
    if (skip_ != 0) {
      ++skip_;
      return true;
    }
    if (stack_.size() + 1 > kMaxJsonDepth)
      return refuse("more than " + std::to_string(kMaxJsonDepth) + " levels of nesting", stack_.size(), true);
    if (++values_ > kMaxJsonValues)
      return refuse("more than " + std::to_string(kMaxJsonValues) + " values", stack_.size(), true);
    json* slot = place(std::move(v));
    stack_.push_back(Frame{slot, {}, 0, {}});
    return true;
  }

  bool close() {
    if (skip_ != 0) {
      --skip_;
      return true;
    }
    stack_.pop_back();
    return true;
  }

  std::string mark_;
  size_t args_obj_level_, arg_level_;
  std::vector<Frame> stack_;
  size_t values_ = 0;
  size_t skip_ = 0;  // containers still open in the text whose content is skipped
};

CallJson read_json(std::string_view text, bool args_in_member) {
  std::string copy(text);
  const std::string mark = mark_lone_surrogates(copy);
  BoundedReader reader(mark, args_in_member);
  CallJson out;
  const bool ok = json::sax_parse(copy, &reader, nlohmann::detail::input_format_t::json, true) && !reader.failed;
  if (!ok) return out;
  out.is_json = true;
  out.value = std::move(reader.root);
  out.refused = std::move(reader.refused);
  return out;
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

const std::string& Args::text(std::string_view key) const {
  return std::any_cast<const std::string&>(get(key));
}
const std::vector<std::string>& Args::text_list(std::string_view key) const {
  return std::any_cast<const std::vector<std::string>&>(get(key));
}
bool Args::boolean(std::string_view key) const {
  return std::any_cast<bool>(get(key));
}
uint16_t Args::port(std::string_view key) const {
  return std::any_cast<uint16_t>(get(key));
}
std::optional<uint32_t> Args::opt_count(std::string_view key) const {
  return std::any_cast<std::optional<uint32_t>>(get(key));
}
uint32_t Args::count(std::string_view key) const {
  return std::any_cast<uint32_t>(get(key));
}
std::optional<uint64_t> Args::opt_millis(std::string_view key) const {
  return std::any_cast<std::optional<uint64_t>>(get(key));
}
std::optional<uint64_t> Args::opt_u64(std::string_view key) const {
  return std::any_cast<std::optional<uint64_t>>(get(key));
}
std::optional<bool> Args::opt_bool(std::string_view key) const {
  return std::any_cast<std::optional<bool>>(get(key));
}
std::optional<std::string> Args::opt_text(std::string_view key) const {
  return std::any_cast<std::optional<std::string>>(get(key));
}
const TextMap& Args::text_map(std::string_view key) const {
  return std::any_cast<const TextMap&>(get(key));
}
std::optional<TextMap> Args::opt_text_map(std::string_view key) const {
  return std::any_cast<std::optional<TextMap>>(get(key));
}
const ChannelRef& Args::channel(std::string_view key) const {
  return std::any_cast<const ChannelRef&>(get(key));
}

namespace {
const json& null_json() {
  static const json v;
  return v;
}
}  // namespace

Args decode_args(const CommandDef& def, const CommandCall& call) {
  Args args;
  for (const ArgSpec& spec : def.args) {
    const std::string& key = spec.key;
    if (std::holds_alternative<std::vector<uint8_t>>(call.body)) {
      throw std::invalid_argument(refusal(
          key, def.name,
          "command " + def.name + " expected a value for key " + key + " but the IPC call used a bytes payload"));
    }
    if (!call.refused.empty()) {
      // What the bridge did not take from the call's text (read_call_json).
      auto it = call.refused.find(key);
      if (it == call.refused.end()) it = call.refused.find("");
      if (it != call.refused.end()) throw std::invalid_argument(refusal(key, def.name, it->second));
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
        case ArgKind::Text:
          args.set(key, as_text(*value, spec.max_bytes));
          break;
        case ArgKind::TextList:
          args.set(key, as_text_list(*value, spec.max_bytes));
          break;
        case ArgKind::Bool:
          args.set(key, as_bool(*value));
          break;
        case ArgKind::Port:
          args.set(key, static_cast<uint16_t>(as_unsigned(*value, 0xffff, "u16")));
          break;
        case ArgKind::OptCount:
          args.set(key, none ? std::optional<uint32_t>{}
                             : std::optional<uint32_t>(static_cast<uint32_t>(as_unsigned(*value, 0xffffffffu, "u32"))));
          break;
        case ArgKind::OptMillis:
        case ArgKind::OptU64:
          args.set(key,
                   none ? std::optional<uint64_t>{}
                        : std::optional<uint64_t>(as_unsigned(*value, std::numeric_limits<uint64_t>::max(), "u64")));
          break;
        case ArgKind::OptBool:
          args.set(key, none ? std::optional<bool>{} : std::optional<bool>(as_bool(*value)));
          break;
        case ArgKind::OptText:
          args.set(key,
                   none ? std::optional<std::string>{} : std::optional<std::string>(as_text(*value, spec.max_bytes)));
          break;
        case ArgKind::TextMap:
          args.set(key, as_text_map(*value, spec.max_bytes));
          break;
        case ArgKind::OptTextMap:
          args.set(key, none ? std::optional<TextMap>{} : std::optional<TextMap>(as_text_map(*value, spec.max_bytes)));
          break;
        case ArgKind::Record:
        case ArgKind::OptRecord: {
          const json& v = none ? null_json() : *value;
          auto it = def.records.find(key);
          if (it == def.records.end()) {
            args.set(key, v);  // no decoder bound: the body reads the raw JSON
          } else {
            args.set(key, it->second(v));
          }
          break;
        }
        case ArgKind::Count:
          args.set(key, static_cast<uint32_t>(as_unsigned(*value, 0xffffffffu, "u32")));
          break;
        case ArgKind::Channel: {
          const std::string text = as_text(*value, spec.max_bytes);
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

Args decode_json_args(std::string_view command, const std::vector<ArgSpec>& specs, const json& args,
                      std::map<std::string, RecordDecoder> records, WindowRef window) {
  CommandDef def{std::string(command), Mode::Sync, specs, {}, std::move(records)};
  CommandCall call;
  call.name = def.name;
  call.body = args;
  call.window = std::move(window);
  return decode_args(def, call);
}

CallJson read_call_json(std::string_view text) {
  return read_json(text, false);
}
CallJson read_message_json(std::string_view text) {
  return read_json(text, true);
}

std::string not_found_message(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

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
  const std::vector<ArgSpec> nas = {
      {"host", K::Text}, {"port", K::Port}, {"https", K::Bool}, {"allowInvalidCert", K::Bool}};
  auto with = [](std::vector<ArgSpec> base, std::vector<ArgSpec> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  // Sync bodies run on the UI thread as the call arrives: only window work and bodies that
  // touch nothing outside memory. Every body that reads or writes disk, runs a child process or
  // decodes runs on the runtime's blocking pool, so no window waits for it.
  CommandTable t;
  t.defs_ = {
      {"log_line", S, {{"escopo", K::Text}, {"mensagem", K::Text, kMaxLargeTextBytes}}, {}, {}},
      {"system_info", S, {}, {}, {}},
      {"install_window_fixes", S, {}, {}, {}},
      {"authorize_asset_paths", A, {{"paths", K::TextList}}, {}, {}},
      {"download_image", A, {{"url", K::Text}, {"onProgress", K::Channel}}, {}, {}},
      {"download_photos_zip", A, {{"files", K::Record}, {"destPath", K::Text}, {"onProgress", K::Channel}}, {}, {}},
      {"download_file_to", A, {{"url", K::Text}, {"destPath", K::Text}}, {}, {}},
      {"save_print_file",
       A,
       {{"dir", K::Text},
        {"filename", K::Text},
        {"dataBase64", K::OptText, kMaxLargeTextBytes},
        {"dataHandle", K::OptText}},
       {},
       {}},
      {"save_text_file", A, {{"destPath", K::Text}, {"content", K::Text, kMaxLargeTextBytes}}, {}, {}},
      {"read_text_file", A, {{"path", K::Text}}, {}, {}},
      {"read_image_data_url", A, {{"path", K::Text}}, {}, {}},
      {"read_raw_thumb_data_url", A, {{"path", K::Text}, {"max", K::OptCount}}, {}, {}},
      {"list_dir_images", A, {{"path", K::Text}}, {}, {}},
      {"expand_dropped_paths", A, {{"paths", K::TextList}, {"exts", K::TextList}}, {}, {}},
      {"find_images_by_stems", A, {{"dirs", K::TextList}, {"stems", K::TextList}, {"maxDepth", K::OptCount}}, {}, {}},
      {"syno_login",
       A,
       {{"host", K::Text},
        {"port", K::Port},
        {"https", K::Bool},
        {"account", K::Text},
        {"password", K::Text},
        {"allowInvalidCert", K::Bool}},
       {},
       {}},
      {"syno_logout", A, with(nas, {{"sid", K::Text}}), {}, {}},
      {"syno_find_by_stems",
       A,
       with(nas, {{"sid", K::Text}, {"folders", K::TextList}, {"stems", K::TextList}}),
       {},
       {}},
      {"syno_fetch_original", A, with(nas, {{"account", K::Text}, {"sid", K::Text}, {"path", K::Text}}), {}, {}},
      {"syno_list_folders", A, with(nas, {{"sid", K::Text}, {"path", K::OptText}}), {}, {}},
      {"syno_clear_cache", A, {{"host", K::Text}, {"account", K::Text}}, {}, {}},
      {"optimize_image",
       A,
       {{"inputPath", K::Text}, {"outputPath", K::Text}, {"options", K::Record}, {"jobId", K::OptText}},
       {},
       {}},
      {"cancel_optimize", S, {{"jobId", K::Text}}, {}, {}},
      {"secret_get", A, {{"key", K::Text}}, {}, {}},
      {"secret_set", A, {{"key", K::Text}, {"value", K::Text, kMaxLargeTextBytes}}, {}, {}},
      {"secret_delete", A, {{"key", K::Text}}, {}, {}},
      {"ltv_tools_install", A, {{"onProgress", K::Channel}}, {}, {}},
      {"ltv_file_size", A, {{"path", K::Text}}, {}, {}},
      {"ltv_probe", A, {{"path", K::Text}}, {}, {}},
      {"ltv_package",
       A,
       {{"sourcePath", K::Text}, {"videoId", K::Text}, {"recipe", K::Record}, {"onProgress", K::Channel}},
       {},
       {}},
      {"ltv_put_file",
       A,
       {{"url", K::Text},
        {"path", K::Text},
        {"contentType", K::Text},
        {"extraHeaders", K::OptTextMap},
        {"onProgress", K::Channel}},
       {},
       {}},
      {"ltv_cleanup_package", A, {{"dir", K::Text}}, {}, {}},
      {"ltv_media_tools", A, {}, {}, {}},
      {"ltv_tools_remove", A, {}, {}, {}},
      {"net_probe",
       A,
       {{"url", K::Text}, {"timeoutMs", K::OptMillis}, {"http1Only", K::OptBool}, {"semProxy", K::OptBool}},
       {},
       {}},
      {"api_fetch",
       A,
       {{"method", K::Text},
        {"url", K::Text},
        {"headers", K::TextMap},
        {"body", K::OptText, kMaxLargeTextBytes},
        {"timeoutMs", K::OptMillis}},
       {},
       {}},
      {"net_matrix", A, {{"url", K::Text}, {"repeticoes", K::OptCount}}, {}, {}},
  };
  return t;
}

CommandDef& CommandTable::def(std::string_view name) {
  for (auto& d : defs_)
    if (d.name == name) return d;
  throw std::logic_error("comando desconhecido na tabela: " + std::string(name));
}

void CommandTable::bind(std::string_view name, Body body) {
  def(name).body = std::move(body);
}

void CommandTable::bind_record(std::string_view name, std::string_view key, RecordDecoder decoder) {
  def(name).records[std::string(key)] = std::move(decoder);
}

const CommandDef* CommandTable::find(std::string_view name) const {
  for (const auto& d : defs_)
    if (d.name.size() == name.size() && d.name == name) return d.body ? &d : nullptr;
  return nullptr;
}

}  // namespace kestro::ipc
