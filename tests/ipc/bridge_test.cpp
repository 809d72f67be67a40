// Argument decoding and dispatch through the command table, as a page call arrives.
#include <gtest/gtest.h>

#include <set>

#include <atomic>
#include <map>
#include <thread>

#include "ipc/bridge.h"
#include "support/bridge_harness.h"

using kestro::json;
using kestro::ipc::Args;
using kestro::ipc::CallContext;
using kestro::ipc::CommandTable;
using kestro::testing::call;

namespace {

// A table whose bodies echo their decoded arguments, so decoding is observable.
CommandTable echo_table() {
  // The argument names, their kinds and their order come from the standard table, since only
  // bodies are bound here. A command left without a body is answered as not found, which the names
  // test uses with secret_set.
  CommandTable t = CommandTable::standard();
  t.bind("log_line", [](const Args& a, CallContext&) { return json({a.text("escopo"), a.text("mensagem")}); });
  t.bind("read_raw_thumb_data_url", [](const Args& a, CallContext&) {
    // An optional count sent as null arrives here as no value and is echoed as JSON null, so a
    // case can tell "absent" from a count of 0.
    auto m = a.opt_count("max");
    return json({a.text("path"), m ? json(*m) : json(nullptr)});
  });
  // Only the port is echoed, yet the other arguments are decoded before the body runs: a text in
  // `https` refuses the call although this body never reads it.
  t.bind("syno_login", [](const Args& a, CallContext&) { return json(a.port("port")); });
  t.bind("download_file_to",
         [](const Args& a, CallContext&) { return json(a.text("url") + "|" + a.text("destPath")); });
  t.bind("net_probe", [](const Args& a, CallContext&) {
    // This `t` is the decoded timeout and hides the table of the same name outside. The lambda
    // captures nothing, so the two can't be mixed.
    auto t = a.opt_millis("timeoutMs");
    auto h = a.opt_bool("http1Only");
    return json({t ? json(*t) : json(nullptr), h ? json(*h) : json(nullptr)});
  });
  t.bind("expand_dropped_paths", [](const Args& a, CallContext&) { return json(a.text_list("paths")); });
  t.bind("api_fetch", [](const Args& a, CallContext&) { return json(a.text_map("headers").size()); });
  t.bind("download_image", [](const Args& a, CallContext&) {
    // Sending from inside the body needs a window on the call. The id is then returned so that a
    // case can check the number parsed from the channel text, 42 for `__CHANNEL__:+42`.
    a.channel("onProgress")->send({{"n", 1}});
    return json(a.channel("onProgress")->id());
  });
  t.bind("secret_get", [](const Args& a, CallContext&) { return json(a.text("key")); });
  t.bind("system_info", [](const Args&, CallContext&) { return json("info"); });
  t.bind("optimize_image", [](const Args&, CallContext&) { return json(true); });
  // A record argument is decoded by this function instead of a built-in kind. What it throws
  // becomes the tail of the refusal, after "invalid args `options` for command `optimize_image`:
  // ", so the text here and in the RecordDecoderReason case must agree.
  t.bind_record("optimize_image", "options", [](const json& v) -> std::any {
    if (!v.is_object()) throw std::runtime_error("invalid type: expected struct OptimizeOptions");
    return v;
  });
  return t;
}

// One call and its exact outcome. `expected` is compared as JSON in both outcomes, so a rejection
// is a JSON string, and 65535 as a number differs from "65535" as text.
struct Case {
  const char* name;
  const char* command;
  json args;
  bool ok;
  json expected;  // the answer, or the rejection text
};

class BridgeDecoding : public ::testing::TestWithParam<Case> {};

TEST_P(BridgeDecoding, AnswersOrRefusesExactly) {
  // Built once and reused by later cases. That works because the bodies keep no state between
  // calls; a body that counted or remembered would make cases depend on their order.
  static const CommandTable table = echo_table();
  const Case& c = GetParam();
  auto r = call(table, c.command, c.args);
  // The value is printed when `ok` is wrong, because it carries the refusal text that says which
  // argument was at fault.
  EXPECT_EQ(r.ok, c.ok) << r.value.dump();
  EXPECT_EQ(r.value, c.expected);
}

const char* kMissingMensagem =
    "invalid args `mensagem` for command `log_line`: command log_line missing required key mensagem";

// Bounds come in pairs, the last value taken and the first refused: 4294967295 and 4294967296 for
// a count, 65535 and 65536 for a port. Arguments are decoded in the table's order and the first
// fault ends the call, so `{"port": 1}` is refused for the missing `host`. A text that is no
// channel gets a refusal of its own without the "invalid args" opening, while a number in its
// place gets the usual one. The closing lambda turns each row's name into a test name, so names
// must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeDecoding,
    ::testing::Values(
        Case{"Plain", "log_line", {{"escopo", "a"}, {"mensagem", "b"}}, true, json({"a", "b"})},
        Case{"MissingSecond", "log_line", {{"escopo", "a"}}, false, kMissingMensagem},
        Case{"WrongTypeFirst",
             "log_line",
             {{"escopo", 5}},
             false,
             "invalid args `escopo` for command `log_line`: invalid type: integer `5`, expected a string"},
        Case{"NullRequired",
             "log_line",
             {{"escopo", nullptr}, {"mensagem", "b"}},
             false,
             "invalid args `escopo` for command `log_line`: invalid type: null, expected a string"},
        Case{"ExtraKeysIgnored", "download_file_to", {{"url", "u"}, {"destPath", "d"}, {"extra", 1}}, true, "u|d"},
        Case{"NullOptionalIsAbsent",
             "read_raw_thumb_data_url",
             {{"path", "p"}, {"max", nullptr}},
             true,
             json({"p", nullptr})},
        Case{"OptionalCount",
             "read_raw_thumb_data_url",
             {{"path", "p"}, {"max", 4294967295ULL}},
             true,
             json({"p", 4294967295ULL})},
        Case{"CountTooBig",
             "read_raw_thumb_data_url",
             {{"path", "p"}, {"max", 4294967296ULL}},
             false,
             "invalid args `max` for command `read_raw_thumb_data_url`: invalid value: integer `4294967296`, expected "
             "u32"},
        Case{"CountNegative",
             "read_raw_thumb_data_url",
             {{"path", "p"}, {"max", -1}},
             false,
             "invalid args `max` for command `read_raw_thumb_data_url`: invalid value: integer `-1`, expected u32"},
        Case{"CountFraction",
             "read_raw_thumb_data_url",
             {{"path", "p"}, {"max", 1.5}},
             false,
             "invalid args `max` for command `read_raw_thumb_data_url`: invalid type: floating point `1.5`, expected "
             "u32"},
        Case{"PortMax",
             "syno_login",
             {{"host", "h"},
              {"port", 65535},
              {"https", true},
              {"account", "a"},
              {"password", "p"},
              {"allowInvalidCert", false}},
             true,
             65535},
        Case{"PortOutOfRange",
             "syno_login",
             {{"host", "h"},
              {"port", 65536},
              {"https", true},
              {"account", "a"},
              {"password", "p"},
              {"allowInvalidCert", false}},
             false,
             "invalid args `port` for command `syno_login`: invalid value: integer `65536`, expected u16"},
        Case{"DecodingOrderStopsAtFirst",
             "syno_login",
             {{"port", 1}},
             false,
             "invalid args `host` for command `syno_login`: command syno_login missing required key host"},
        Case{"BoolWrongType",
             "syno_login",
             {{"host", "h"},
              {"port", 1},
              {"https", "yes"},
              {"account", "a"},
              {"password", "p"},
              {"allowInvalidCert", false}},
             false,
             "invalid args `https` for command `syno_login`: invalid type: string \"yes\", expected a boolean"},
        Case{"MillisU64",
             "net_probe",
             {{"url", "u"}, {"timeoutMs", 18446744073709551615ULL}},
             true,
             json({18446744073709551615ULL, nullptr})},
        Case{"OptionalBool", "net_probe", {{"url", "u"}, {"http1Only", true}}, true, json({nullptr, true})},
        Case{"TextListElementType",
             "expand_dropped_paths",
             {{"paths", {"a", 1}}, {"exts", json::array()}},
             false,
             "invalid args `paths` for command `expand_dropped_paths`: invalid type: integer `1`, expected a string"},
        Case{
            "TextListNotArray",
            "expand_dropped_paths",
            {{"paths", "a"}, {"exts", json::array()}},
            false,
            "invalid args `paths` for command `expand_dropped_paths`: invalid type: string \"a\", expected a sequence"},
        Case{"TextMapValueType",
             "api_fetch",
             {{"method", "GET"}, {"url", "u"}, {"headers", {{"a", 1}}}},
             false,
             "invalid args `headers` for command `api_fetch`: invalid type: integer `1`, expected a string"},
        Case{"ChannelText", "download_image", {{"url", "u"}, {"onProgress", "__CHANNEL__:+42"}}, true, 42},
        Case{"ChannelNoMarker",
             "download_image",
             {{"url", "u"}, {"onProgress", "abc"}},
             false,
             "invalid channel value `abc`, expected a string in the `__CHANNEL__:ID` format"},
        Case{"ChannelTooBig",
             "download_image",
             {{"url", "u"}, {"onProgress", "__CHANNEL__:4294967296"}},
             false,
             "invalid channel value `__CHANNEL__:4294967296`, expected a string in the `__CHANNEL__:ID` format"},
        Case{"ChannelNumber",
             "download_image",
             {{"url", "u"}, {"onProgress", 7}},
             false,
             "invalid args `onProgress` for command `download_image`: invalid type: integer `7`, expected a string"},
        Case{"AsyncMissingKey", "secret_get", json::object(), false,
             "invalid args `key` for command `secret_get`: command secret_get missing required key key"},
        Case{"NoArgumentsAnyBody", "system_info", json::array({1, 2}), true, "info"},
        Case{"RecordDecoderReason",
             "optimize_image",
             {{"inputPath", "i"}, {"outputPath", "o"}, {"options", 3}},
             false,
             "invalid args `options` for command `optimize_image`: invalid type: expected struct OptimizeOptions"},
        Case{"BodyNotObjectHasNoKeys", "log_line", json::array(), false,
             "invalid args `escopo` for command `log_line`: command log_line missing required key escopo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeNames, UnknownNamesAreNotFoundWithTheNameAsSent) {
  const CommandTable table = echo_table();
  // Matching is exact: a capital letter or a trailing space makes another name. The alphabet text
  // has 22 characters, a length that no standard command has, as the next test checks.
  for (const std::string name : {"Log_line", "log_line ", "abcdefghijklmnopqrstuv", "", "secret_set"}) {
    auto r = call(table, name, {{"escopo", "a"}, {"mensagem", "b"}});
    // `handled` is false when no body was found for the name, which is not the same as a body that
    // ran and refused.
    EXPECT_FALSE(r.handled) << name;  // secret_set has no body in this table
    EXPECT_EQ(r.value, "Command " + name + " not found");
  }
}

TEST(BridgeNames, TableHoldsTheThirtySevenCommands) {
  const CommandTable t = CommandTable::standard();
  // The count and the name lengths pin the table: 8 characters as in log_line, up to 23 as in
  // read_raw_thumb_data_url, and none of 22. Adding or renaming a command can require a change
  // here and in the names test above.
  EXPECT_EQ(t.all().size(), 37u);
  std::set<std::string> on_ui_thread;
  for (const auto& d : t.all()) {
    EXPECT_GE(d.name.size(), 8u);
    EXPECT_LE(d.name.size(), 23u);
    EXPECT_NE(d.name.size(), 22u);
    // Collected into a set and compared whole, so a command that moves to the UI thread fails the
    // test just as one that leaves it does.
    if (d.mode == kestro::ipc::Mode::Sync) on_ui_thread.insert(d.name);
  }
  // Window work and bodies that touch nothing outside memory; everything that reads disk,
  // runs a process or decodes (previews, folder walks, text files, tool runs) goes to the pool.
  EXPECT_EQ(on_ui_thread,
            (std::set<std::string>{"log_line", "system_info", "install_window_fixes", "cancel_optimize"}));
}

TEST(BridgeBytes, ByteBodyIsRefusedForCommandsWithArguments) {
  const CommandTable table = echo_table();
  // The payload kind is looked at when the first argument is asked for, so the refusal names
  // `escopo` and never gets to `mensagem`.
  auto r = kestro::testing::call_bytes(table, "log_line", {1, 2, 3});
  EXPECT_EQ(r.value,
            "invalid args `escopo` for command `log_line`: command log_line expected a value for key escopo "
            "but the IPC call used a bytes payload");
  // With no argument to decode, the same kind of payload does no harm and the body answers.
  auto info = kestro::testing::call_bytes(table, "system_info", {1});
  EXPECT_TRUE(info.ok);
}

TEST(BridgeChannel, RecordsReachTheCallingWindowInOrderAndGoneWindowsFailQuietly) {
  auto win = std::make_shared<kestro::testing::FakeWindow>();
  // The channel is given the window and the id 9, and the records are read back under that same
  // id.
  kestro::ipc::ProgressChannel ch(win, 9);
  // ASSERT stops at the first failed send, rather than reporting up to a thousand failures for one
  // cause.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(ch.send({{"i", i}}));
  auto recs = win->records(9);
  // The size must hold before the loop below indexes up to 999.
  ASSERT_EQ(recs.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(recs[i]["i"], i);
  // This drops the test's own reference. The next send can only fail if the channel doesn't keep
  // the window alive, so a long command can't hold a closed window in memory.
  win.reset();
  EXPECT_FALSE(ch.send({{"i", 1}}));
}

TEST(BridgeAsync, AsyncFailureAnswersAfterDispatchReturned) {
  CommandTable t = CommandTable::standard();
  // Atomic because secret_get is not one of the UI thread commands, so its body may run on another
  // thread than the one that reads the flag. The body borrows it by reference and must be finished
  // before the test returns.
  std::atomic<bool> started{false};
  t.bind("secret_get", [&](const Args&, CallContext&) -> json {
    started = true;
    // The text of a CommandError becomes the whole answer, with no command name or prefix added,
    // unlike the refusals for arguments.
    throw kestro::CommandError("Falha ao acessar o cofre: x");
  });
  auto r = call(t, "secret_get", {{"key", "k"}});
  EXPECT_TRUE(started);
  EXPECT_EQ(r.error(), "Falha ao acessar o cofre: x");
}

TEST(BridgeAsync, ManyConcurrentAsyncCallsAllAnswer) {
  CommandTable t = CommandTable::standard();
  // All binding is done before the threads start. From then on they only read the table, so they
  // can share it without a lock.
  t.bind("secret_get", [](const Args& a, CallContext&) { return json(a.text("key")); });
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  // `i` is captured by value, since the loop goes on changing it while the threads run. The rest
  // is by reference and outlives them thanks to the joins below.
  for (int i = 0; i < 64; ++i)
    threads.emplace_back([&, i] {
      // Each thread sends its own number and counts only that number coming back, so an answer
      // delivered to the wrong caller shows up as a total below 64.
      auto r = call(t, "secret_get", {{"key", std::to_string(i)}});
      if (r.ok && r.value == std::to_string(i)) ++good;
    });
  // Joining comes before `good` is read, and before the table and the counter that the threads
  // borrow go out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(good, 64);
}

// The reader of a call's JSON text: what it builds, and what it refuses before building it.
TEST(BridgeCallJson, ReadsKeysInOrderAndRefusesPerArgument) {
  using kestro::ipc::read_call_json;
  using kestro::ipc::read_message_json;
  // Hides the file's own Case inside this test. `refused` maps an argument's name to the reason it
  // can't be used.
  struct Case {
    const char* name;
    std::string text;
    json value;  // null: not checked
    std::map<std::string, std::string> refused;
    bool is_json = true;
  };
  const std::string surrogate = "invalid unicode code point: lone UTF-16 surrogate in text";
  // Builds k0 to k10000, which is 10001 entries and so one more than the reader takes in a map.
  std::string map = "{";
  for (int i = 0; i <= 10000; ++i) map += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  map += "}";
  // The wide map sits in `a` beside a plain `b`, to show that the bound costs the call only the
  // argument that breaks it.
  const std::string wide = "{\"a\":" + map + ",\"b\":2}";
  // A refused argument stays in the value as null with its reason in `refused`, and its neighbours
  // are read as usual. A lone surrogate in an argument's own name is no refusal: it is replaced by
  // U+FFFD, the bytes EF BF BD. Nesting is refused at 200 levels, over the bound of 128. Broken
  // JSON is the one row with `is_json` false.
  const std::vector<Case> cases = {
      {"order kept, repeated key takes the later value",
       R"({"z":1,"a":[true,null,"x"],"z":3})",
       json::parse(R"({"z":3,"a":[true,null,"x"]})"),
       {}},
      {"surrogate pair is one character", R"({"t":"\ud83d\ude00"})", json{{"t", "\xF0\x9F\x98\x80"}}, {}},
      {"lone surrogate refuses its argument only",
       R"({"t":["ok","\uDC00"],"u":"fine"})",
       json{{"t", nullptr}, {"u", "fine"}},
       {{"t", surrogate}}},
      {"lone surrogate in a key of an argument", R"({"m":{"\ud800":"v"}})", json{{"m", nullptr}}, {{"m", surrogate}}},
      {"lone surrogate in a key of the arguments object is only text",
       R"({"\ud800":1})",
       json{{"\xEF\xBF\xBD", 1}},
       {}},
      {"wide map inside an argument",
       wide,
       json{{"a", nullptr}, {"b", 2}},
       {{"a", "map with more than 10000 entries"}}},
      {"deep nesting",
       "{\"d\":" + std::string(200, '[') + std::string(200, ']') + ",\"e\":1}",
       json{{"d", nullptr}, {"e", 1}},
       {{"d", "more than 128 levels of nesting"}}},
      {"not JSON", "{\"a\":", json(), {}, false},
  };
  for (const auto& c : cases) {
    const auto r = read_call_json(c.text);
    EXPECT_EQ(r.is_json, c.is_json) << c.name;
    // The broken text has no value to compare, so only its flag and its empty refusals are
    // checked.
    if (!c.value.is_null()) {
      EXPECT_EQ(r.value, c.value) << c.name;
    }
    EXPECT_EQ(r.refused, c.refused) << c.name;
  }

  // A whole message: the arguments are its member "args"; text elsewhere is only text.
  const auto m = read_message_json(R"({"key":"k\ud800","cmd":"log_line","args":{"escopo":"\udfff","mensagem":"m"}})");
  // ASSERT, because the lines below read members of a value that would mean nothing if the text
  // were not JSON.
  ASSERT_TRUE(m.is_json);
  // The surrogate in `key` is replaced and leaves no refusal, while the one in `escopo` inside
  // `args` is refused. The rules for arguments apply only under `args`.
  EXPECT_EQ(m.value["key"], "k\xEF\xBF\xBD");
  EXPECT_EQ(m.value["args"]["mensagem"], "m");
  EXPECT_EQ(m.refused, (std::map<std::string, std::string>{{"escopo", surrogate}}));
  // Here the arguments object itself has 10001 entries, so no single argument can be blamed and
  // one refusal stands for the whole object.
  const auto wide_args = read_message_json("{\"cmd\":\"x\",\"args\":" + map + "}");
  EXPECT_EQ(wide_args.refused, (std::map<std::string, std::string>{{"", "map with more than 10000 entries"}}));
}

TEST(BridgeCallJson, RefusedArgumentsAnswerWithTheBridgesRefusal) {
  CommandTable t = echo_table();
  // The reader only notes the bad text. The refusal appears when the table decodes `mensagem`,
  // after `escopo` was decoded without trouble.
  auto r = kestro::testing::call_text(t, "log_line", R"({"escopo":"a","mensagem":"\ud800"})");
  EXPECT_EQ(r.error(),
            "invalid args `mensagem` for command `log_line`: invalid unicode code point: lone UTF-16 "
            "surrogate in text");
  // An earlier argument is decoded (and refused) first, as without the reader's refusal.
  r = kestro::testing::call_text(t, "log_line", R"({"mensagem":"\ud800"})");
  EXPECT_EQ(r.error(), "invalid args `escopo` for command `log_line`: command log_line missing required key escopo");
  // A command that reads no argument answers whatever the text held.
  r = kestro::testing::call_text(t, "system_info", R"({"x":"\ud800"})");
  EXPECT_TRUE(r.ok);
}

// A shell service's arguments go through the same decoder: its kinds, bounds and refusals,
// named after the service's command.
TEST(BridgeJsonArgs, ServiceArgumentsAreDecodedAndRefusedLikeACommands) {
  using kestro::ipc::ArgKind;
  using kestro::ipc::decode_json_args;
  // The order of this list is the order of decoding: with both `db` and `handler` missing, the
  // refusal names `db`.
  const std::vector<kestro::ipc::ArgSpec> specs = {
      {"db", ArgKind::Text}, {"handler", ArgKind::Count}, {"values", ArgKind::OptRecord}, {"force", ArgKind::OptBool}};
  // The decoder also runs when the optional record is absent, and is then given null. It has to
  // accept null, or every call without `values` would be refused.
  const std::map<std::string, kestro::ipc::RecordDecoder> values = {{"values", [](const json& v) -> std::any {
                                                                       if (v.is_null()) return json::array();
                                                                       if (!v.is_array())
                                                                         throw std::runtime_error("expected an array");
                                                                       // Stored as a json inside the std::any, which is the
                                                                       // type the checks below ask for with `record<json>`.
                                                                       return v;
                                                                     }}};
  const Args a = decode_json_args("execute", specs, {{"db", "sqlite:a.db"}, {"handler", 7}}, values);
  EXPECT_EQ(a.text("db"), "sqlite:a.db");
  EXPECT_EQ(a.count("handler"), 7u);
  EXPECT_EQ(a.record<json>("values"), json::array());  // absent: the decoder's null
  EXPECT_FALSE(a.opt_bool("force"));
  // `{1, "a"}` becomes a JSON array and not a key with its value, because its first element is a
  // number.
  EXPECT_EQ(decode_json_args("execute", specs, {{"db", "x"}, {"handler", 1}, {"values", {1, "a"}}}, values)
                .record<json>("values"),
            json::array({1, "a"}));

  // Besides missing keys and wrong kinds, two rows cross a bound: 4294967296 is one over the
  // largest u32, and 70 * 1024 makes a text of 71680 bytes where 65536 are allowed.
  const struct {
    json args;
    const char* refusal;
  } refused[] = {
      {json::object(), "invalid args `db` for command `execute`: command execute missing required key db"},
      {{{"db", 5}, {"handler", 1}},
       "invalid args `db` for command `execute`: invalid type: integer `5`, expected a string"},
      {{{"db", "x"}}, "invalid args `handler` for command `execute`: command execute missing required key handler"},
      {{{"db", "x"}, {"handler", -1}},
       "invalid args `handler` for command `execute`: invalid value: integer `-1`, expected u32"},
      {{{"db", "x"}, {"handler", 4294967296}},
       "invalid args `handler` for command `execute`: invalid value: integer `4294967296`, expected u32"},
      {{{"db", "x"}, {"handler", 1}, {"values", "x"}},
       "invalid args `values` for command `execute`: expected an array"},
      {{{"db", "x"}, {"handler", 1}, {"force", "yes"}},
       "invalid args `force` for command `execute`: invalid type: string \"yes\", expected a boolean"},
      {{{"db", std::string(70 * 1024, 'a')}, {"handler", 1}},
       "invalid args `db` for command `execute`: invalid length 71680, expected a string of at most 65536 bytes"},
  };
  for (const auto& c : refused) {
    try {
      decode_json_args("execute", specs, c.args, values);
      // Reached only if nothing was thrown. The arguments are cut to 80 characters so that the row
      // with the 70 KiB text doesn't flood the log.
      ADD_FAILURE() << c.args.dump().substr(0, 80) << " was taken";
    } catch (const std::invalid_argument& e) {
      // Only std::invalid_argument is caught, so an exception of another type ends the test as a
      // failure instead of passing for a refusal.
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
  }
}

}  // namespace
