// Folder listing and search of originals against the fake NAS.
#include <chrono>
#include <set>

#include "nas/nas_fixture.h"

namespace kestro::testing {
namespace {

const json kAccount = {{"account", "fotografo"}, {"password", "segredo"}};

// Row as the NAS sends it, with isdir as a true boolean, the one form that the listing accepts as
// a folder.
json folder(const std::string& name, const std::string& path) {
  return json{{"name", name}, {"path", path}, {"isdir", true}};
}

std::vector<std::string> names_of(const json& folders) {
  std::vector<std::string> out;
  for (const auto& f : folders) out.push_back(f["name"].get<std::string>());
  return out;
}

std::vector<std::string> paths_of(const json& list) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(f["path"].get<std::string>());
  return out;
}

using NasListFolders = NasTest;

TEST_F(NasListFolders, SharesWhenThePathIsAbsentNullOrEmpty) {
  nas().scenario({{"accounts", {kAccount}},
                  {"shares", {folder("fotos", "/fotos"), folder("backup", "/backup")}},
                  {"folders", {{"/fotos", {folder("2024", "/fotos/2024")}}}}});
  const std::string sid = login("fotografo", "segredo", nas().conn());
  // The three ways to leave out the path must give the same request and answer. The log is reset
  // on each round, so exactly one request is expected and it belongs to that round.
  for (const json& extra : {json::object(), json{{"path", nullptr}}, json{{"path", ""}}}) {
    nas().reset_log();
    auto r = run("syno_list_folders", merged(merged(nas().conn(), {{"sid", sid}}), extra));
    ASSERT_TRUE(r.ok) << extra.dump() << r.value.dump();
    // The scenario names fotos first, so getting backup first shows that the command sorts and
    // does not pass on the NAS order.
    EXPECT_EQ(r.value, json::parse(R"([{"path":"/backup","name":"backup"},{"path":"/fotos","name":"fotos"}])"));
    const json reqs = nas().requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["method"], "GET");
    EXPECT_EQ(reqs[0]["path"], "/webapi/entry.cgi");
    EXPECT_EQ(reqs[0]["rawQuery"], "api=SYNO.FileStation.List&version=2&_sid=" + sid + "&method=list_share");
  }
  nas().reset_log();
  auto sub = run("syno_list_folders", merged(nas().conn(), {{"sid", sid}, {"path", "/fotos"}}));
  ASSERT_TRUE(sub.ok) << sub.value.dump();
  EXPECT_EQ(sub.value, json::parse(R"([{"path":"/fotos/2024","name":"2024"}])"));
  // A real path switches from list_share to list, with the folder escaped and filetype=dir asking
  // the NAS for folders only.
  EXPECT_EQ(nas().requests()[0]["rawQuery"],
            "api=SYNO.FileStation.List&version=2&_sid=" + sid + "&method=list&folder_path=%2Ffotos&filetype=dir");
}

TEST_F(NasListFolders, KeepsFoldersOnlyAndSortsByLowerCasedName) {
  struct Case {
    const char* what;
    json data;
    std::vector<std::string> names;
  };
  // Names compare by their lower-case form and the sort is stable, so "Alfa" and "alfa" tie and
  // keep the order they were sent in. É and é tie as well and come after z, as they do by code
  // point. A name that is absent or not text becomes "", which explains the two empty names ahead
  // of "beta".
  const std::vector<Case> cases = {
      {"Alfa before alfa as sent, then beta",
       {{"files", {folder("beta", "/b"), folder("Alfa", "/A"), folder("alfa", "/a")}}},
       {"Alfa", "alfa", "beta"}},
      {"alfa before Alfa as sent",
       {{"files", {folder("alfa", "/a"), folder("beta", "/b"), folder("Alfa", "/A")}}},
       {"alfa", "Alfa", "beta"}},
      {"Unicode lower-casing: É equals é, both after z",
       {{"files", {folder("Ébano", "/E1"), folder("zeta", "/z"), folder("ébano", "/e2"), folder("Zulu", "/Z")}}},
       {"zeta", "Zulu", "Ébano", "ébano"}},
      {"rows that are not folders or have no path are dropped; no name sorts first",
       {{"files",
         {folder("beta", "/b"),
          {{"name", "arquivo.jpg"}, {"path", "/x.jpg"}, {"isdir", false}},
          {{"name", "sem-isdir"}, {"path", "/s"}},
          {{"name", "isdir-texto"}, {"path", "/t"}, {"isdir", "true"}},
          {{"name", "vazio"}, {"path", ""}, {"isdir", true}},
          {{"name", "sem-path"}, {"isdir", true}},
          {{"name", "path-numero"}, {"path", 5}, {"isdir", true}},
          {{"path", "/sem-nome"}, {"isdir", true}},
          {{"name", 7}, {"path", "/nome-numero"}, {"isdir", true}},
          "texto"}}},
       {"", "", "beta"}},
      {"shares win over files", {{"shares", {folder("s", "/s")}}, {"files", {folder("f", "/f")}}}, {"s"}},
      {"shares that is not a list gives nothing", {{"shares", {{"x", 1}}}, {"files", {folder("f", "/f")}}}, {}},
      {"files that is not a list gives nothing", {{"files", "nada"}}, {}},
      {"no rows at all", json::object(), {}},
      {"data null", nullptr, {}},
  };
  // The login comes before the loop because the scenarios in it hold no accounts. Each one also
  // clears the sessions, but the scripted answer comes back whatever the session is.
  nas().scenario({{"accounts", {kAccount}}});
  const std::string sid = login("fotografo", "segredo", nas().conn());
  for (const auto& c : cases) {
    nas().scenario(
        {{"responses", {{{"api", "SYNO.FileStation.List"}, {"json", {{"success", true}, {"data", c.data}}}}}}});
    auto r = run("syno_list_folders", merged(nas().conn(), {{"sid", sid}, {"path", "/qualquer"}}));
    ASSERT_TRUE(r.ok) << c.what << ": " << r.value.dump();
    EXPECT_EQ(names_of(r.value), c.names) << c.what;
    for (const auto& f : r.value) {
      EXPECT_FALSE(f["path"].get<std::string>().empty()) << c.what;
      // Checks the order of the members as well as their names: path first, then name.
      EXPECT_EQ(std::vector<std::string>({f.begin().key(), std::next(f.begin()).key()}),
                (std::vector<std::string>{"path", "name"}));
    }
  }
}

TEST_F(NasListFolders, Failures) {
  nas().scenario({{"accounts", {kAccount}}});
  // A session id the fake never issued gives the same message as one that has expired, so the user
  // is told to reconnect in both cases.
  auto expired = run("syno_list_folders", merged(nas().conn(), {{"sid", "desconhecida"}}));
  EXPECT_EQ(expired.error(), "Sessão expirada. Reconecte ao Synology.");
  const std::string sid = login("fotografo", "segredo", nas().conn());
  auto missing = run("syno_list_folders", merged(nas().conn(), {{"sid", sid}, {"path", "/nao-existe"}}));
  EXPECT_EQ(missing.error(), "Pasta ou arquivo não encontrado no NAS.");

  // The fake drops the connection without an answer. This is a transport failure, so the message
  // gets the listing prefix and not one of the fixed NAS texts.
  nas().scenario({{"responses", {{{"api", "SYNO.FileStation.List"}, {"hangup", true}}}}});
  auto dropped = run("syno_list_folders", merged(nas().conn(), {{"sid", sid}}));
  EXPECT_EQ(dropped.error().rfind("Falha ao listar pastas do Synology: ", 0), 0u) << dropped.error();
  EXPECT_EQ(dropped.error().find(sid), std::string::npos) << "the session never shows in a message";

  // Listing does not report the HTTP status: the 502 shows up only because its body is not JSON,
  // as an invalid response. The download command differs here and names the status.
  nas().scenario({{"responses", {{{"api", "SYNO.FileStation.List"}, {"status", 502}, {"body", "Bad Gateway"}}}}});
  auto html = run("syno_list_folders", merged(nas().conn(), {{"sid", sid}}));
  EXPECT_EQ(html.error().rfind("Resposta inválida do Synology: ", 0), 0u) << html.error();
}

// ---- search of originals ---------------------------------------------------------------------

json file(const std::string& path, size_t size) {
  return json{{"path", path}, {"size", size}};
}

using NasFindByStems = NasTest;

TEST_F(NasFindByStems, FiltersDeduplicatesAndSortsMatches) {
  // The decoys each fail one rule. The .xmp file is not an accepted image type, IMG_0001 has no
  // extension, IMG_00010 only begins with a wanted stem, foto.jpg has the stem "foto", which is
  // not asked for, and /outros lies outside the searched folders.
  nas().scenario(
      {{"accounts", {kAccount}},
       {"files",
        {file("/fotos/2024/IMG_0001.CR2", 30), file("/fotos/2024/IMG_0001.JPG", 10),
         file("/fotos/2024/IMG_0001.xmp", 1), file("/fotos/2024/IMG_0001", 2), file("/fotos/2024/IMG_00010.jpg", 3),
         file("/fotos/2024/img_0002.nef", 20), file("/fotos/foto.final.jpg", 5), file("/fotos/foto.jpg", 6),
         file("/outros/IMG_0001.jpg", 7), file("/fotos/Ação.PNG", 8)}},
       {"search", {{"pollsToFinish", 2}}}});
  const std::string sid = login("fotografo", "segredo", nas().conn());
  // /fotos/2024 lies inside /fotos: its files come back twice and are listed once.
  auto r = run("syno_find_by_stems", merged(nas().conn(), {{"sid", sid},
                                                           {"folders", {"/fotos/2024", "/fotos"}},
                                                           {"stems", {"img_0001", "IMG_0002", "foto.final", "AÇÃO"}}}));
  ASSERT_TRUE(r.ok) << r.value.dump();
  // The stem is what precedes the last dot, so "foto.final.jpg" gives "foto.final". Stems match
  // without regard to case, accents included, and come back in lower case along with the
  // extension, while path keeps the NAS spelling. Rows are in path order, not in the order of the
  // stems or folders.
  EXPECT_EQ(r.value, json::parse(R"([
    {"path":"/fotos/2024/IMG_0001.CR2","stem":"img_0001","ext":"cr2","isRaw":true,"size":30},
    {"path":"/fotos/2024/IMG_0001.JPG","stem":"img_0001","ext":"jpg","isRaw":false,"size":10},
    {"path":"/fotos/2024/img_0002.nef","stem":"img_0002","ext":"nef","isRaw":true,"size":20},
    {"path":"/fotos/Ação.PNG","stem":"ação","ext":"png","isRaw":false,"size":8},
    {"path":"/fotos/foto.final.jpg","stem":"foto.final","ext":"jpg","isRaw":false,"size":5}
  ])"))
      << r.value.dump(1);
}

TEST_F(NasFindByStems, SendsStartPollsAndCleanPerFolderInOrder) {
  nas().scenario({{"accounts", {kAccount}},
                  {"files", {file("/a/IMG_1.jpg", 1), file("/b/IMG_2.jpg", 2)}},
                  {"search", {{"pollsToFinish", 3}}}});
  const std::string sid = login("fotografo", "segredo", nas().conn());
  nas().reset_log();
  // /b is given first on purpose: the requests must follow the given order, while the matches come
  // back sorted with /a first.
  auto r = run("syno_find_by_stems",
               merged(nas().conn(),
                      {{"sid", sid}, {"folders", {"/b", "/a"}}, {"stems", {"IMG_2", "IMG_1", "img_1", "foto final"}}}));
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(paths_of(r.value), (std::vector<std::string>{"/a/IMG_1.jpg", "/b/IMG_2.jpg"}));

  const json reqs = nas().requests();
  std::vector<std::string> methods;
  // Only start carries a folder. For list and clean, param finds none and returns "", which leaves
  // the trailing space in the expected strings.
  for (const auto& q : reqs) methods.push_back(param(q["query"], "method") + " " + param(q["query"], "folder_path"));
  // With pollsToFinish at 3 each folder takes one start, three lists and one clean. A folder is
  // finished and cleaned before the next one starts, so no two searches are open together.
  EXPECT_EQ(methods, (std::vector<std::string>{"start /b", "list ", "list ", "list ", "clean ", "start /a", "list ",
                                               "list ", "list ", "clean "}));
  // One pattern carries all stems, joined by spaces that are sent as plus signs. They go as given:
  // IMG_1 and img_1 are both kept, and "foto final" is not quoted.
  EXPECT_EQ(reqs[0]["rawQuery"],
            "api=SYNO.FileStation.Search&version=2&method=start&folder_path=%2Fb&pattern=IMG_2+IMG_1+img_1+foto+final"
            "&filetype=file&_sid=" +
                sid);
  // The fake picks the task id, so it is read from the first list request and then expected again
  // in clean.
  const std::string task = param(reqs[1]["query"], "taskid");
  EXPECT_EQ(reqs[1]["rawQuery"], "api=SYNO.FileStation.Search&version=2&method=list&taskid=" + task +
                                     "&offset=0&limit=5000&additional=%5B%22size%22%5D&_sid=" + sid);
  EXPECT_EQ(reqs[4]["rawQuery"], "api=SYNO.FileStation.Search&version=2&method=clean&taskid=" + task + "&_sid=" + sid);
  EXPECT_NE(param(reqs[6]["query"], "taskid"), task);
}

TEST_F(NasFindByStems, PollBudgetAndFinishedValues) {
  struct Case {
    const char* what;
    json search;
    size_t polls;
  };
  // Only a boolean false keeps the polling going. The text "false", null or an absent member each
  // end it after one poll. A search that never finishes stops at 60 polls, which the 1 ms interval
  // set by the fixture keeps short.
  const std::vector<Case> cases = {
      {"never finished: 60 polls, then clean", {{"pollsToFinish", "never"}}, 60},
      {"finished on the fifth poll", {{"pollsToFinish", 5}}, 5},
      {"finished as the string false counts as finished",
       {{"pollsToFinish", "never"}, {"unfinishedValue", "false"}},
       1},
      {"finished as null counts as finished", {{"pollsToFinish", "never"}, {"unfinishedValue", nullptr}}, 1},
      {"finished absent counts as finished", {{"pollsToFinish", "never"}, {"omitFinished", true}}, 1},
  };
  for (const auto& c : cases) {
    nas().scenario({{"accounts", {kAccount}},
                    {"files", {file("/fotos/IMG_0001.CR2", 4), file("/fotos/IMG_0002.CR2", 4)}},
                    {"search", c.search}});
    const std::string sid = login("fotografo", "segredo", nas().conn());
    nas().reset_log();
    auto r = run("syno_find_by_stems",
                 merged(nas().conn(), {{"sid", sid}, {"folders", {"/fotos"}}, {"stems", {"IMG_0001", "IMG_0002"}}}));
    ASSERT_TRUE(r.ok) << c.what << r.value.dump();
    // Running out of polls is not an error: both rows are returned as if the search had finished,
    // and the task is still cleaned once.
    EXPECT_EQ(r.value.size(), 2u) << c.what << ": what the polls returned is kept";
    EXPECT_EQ(nas().requests("SYNO.FileStation.Search", "list").size(), c.polls) << c.what;
    EXPECT_EQ(nas().requests("SYNO.FileStation.Search", "clean").size(), 1u) << c.what;
  }
}

TEST_F(NasFindByStems, WaitsTheIntervalBetweenPolls) {
  // Overrides the fixture's 1 ms so the pauses can be measured. Four polls have three gaps, and 3
  // × 40 ms gives the 120 ms below.
  nas::tuning().poll_interval = std::chrono::milliseconds(40);
  nas().scenario({{"accounts", {kAccount}}, {"files", {file("/f/a.jpg", 1)}}, {"search", {{"pollsToFinish", 4}}}});
  const std::string sid = login("fotografo", "segredo", nas().conn());
  // Taken after the login so that its time is not counted. Only a lower bound is checked, because
  // a slow machine can make the run longer but not shorter.
  const auto start = std::chrono::steady_clock::now();
  auto r = run("syno_find_by_stems", merged(nas().conn(), {{"sid", sid}, {"folders", {"/f"}}, {"stems", {"a"}}}));
  ASSERT_TRUE(r.ok);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120)) << "three pauses of 40 ms";
}

TEST_F(NasFindByStems, EmptyStemsOrFoldersAnswerAtOnce) {
  // The host is invalid and the session made up, so an empty result shows that the empty lists are
  // noticed before either is used. No login happens in this test, which is why the full log can be
  // expected to be empty.
  for (const json& args : {json{{"folders", json::array()}, {"stems", {"IMG_0001"}}},
                           json{{"folders", {"/fotos"}}, {"stems", json::array()}}}) {
    auto r = run("syno_find_by_stems", merged(merged(nas().conn(), {{"host", "host inválido"}, {"sid", "x"}}), args));
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value, json::array());
  }
  EXPECT_TRUE(nas().requests().empty());
}

TEST_F(NasFindByStems, StartWithoutTaskIdSkipsTheFolder) {
  // The task id 17 is a number, and only text counts as an id, so /a has nothing to poll or clean.
  // The match on folder_path limits the scripted answer to /a, and /b runs normally.
  nas().scenario({{"accounts", {kAccount}},
                  {"files", {file("/a/x.jpg", 1), file("/b/x.jpg", 2)}},
                  {"responses",
                   {{{"api", "SYNO.FileStation.Search"},
                     {"method", "start"},
                     {"match", {{"folder_path", "/a"}}},
                     {"json", {{"success", true}, {"data", {{"taskid", 17}}}}}}}}});
  const std::string sid = login("fotografo", "segredo", nas().conn());
  nas().reset_log();
  auto r = run("syno_find_by_stems", merged(nas().conn(), {{"sid", sid}, {"folders", {"/a", "/b"}}, {"stems", {"x"}}}));
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(paths_of(r.value), std::vector<std::string>{"/b/x.jpg"});
  // One list and one clean in all, both for /b, so the skipped folder costs its start request and
  // nothing more.
  EXPECT_EQ(nas().requests("SYNO.FileStation.Search", "list").size(), 1u);
  EXPECT_EQ(nas().requests("SYNO.FileStation.Search", "clean").size(), 1u);
}

TEST_F(NasFindByStems, SizeComesFromAdditionalWhenItIsANonNegativeInteger) {
  // The size falls back to 0 when it is absent, negative, fractional or text. 9007199254740991 is
  // 2^53 − 1, the largest value in the range where a double holds each integer exactly, and it
  // must come through unchanged.
  nas().scenario({{"accounts", {kAccount}}, {"searchResults", {{"/f", json::parse(R"([
            {"path":"/f/a.jpg","name":"a.jpg","additional":{"size":123}},
            {"path":"/f/b.jpg","name":"b.jpg","additional":{}},
            {"path":"/f/c.jpg","name":"c.jpg","additional":{"size":-5}},
            {"path":"/f/d.jpg","name":"d.jpg","additional":{"size":12.5}},
            {"path":"/f/e.jpg","name":"e.jpg","additional":{"size":"9"}},
            {"path":"/f/f.jpg","name":"f.jpg"},
            {"path":"/f/g.jpg","name":"g.jpg","additional":{"size":9007199254740991}},
            {"path":7,"name":"h.jpg"},
            {"name":"i.jpg"},
            {"path":"/f/sem-nome.jpg"},
            {"path":"","name":"j.jpg","additional":{"size":1}},
            "k.jpg"
          ])")}}}});
  const std::string sid = login("fotografo", "segredo", nas().conn());
  // Each row's stem is requested, so a row missing from the result was dropped for its shape and
  // not for lack of a match. "sem-nome" is included to show that a missing name is not worked out
  // from the path.
  auto r = run("syno_find_by_stems",
               merged(nas().conn(), {{"sid", sid},
                                     {"folders", {"/f"}},
                                     {"stems", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "sem-nome"}}}));
  ASSERT_TRUE(r.ok) << r.value.dump();
  // Rows without a text path or a name, and the bare string, are gone. An empty path is kept,
  // unlike in the folder listing, and sorts first.
  EXPECT_EQ(r.value, json::parse(R"([
    {"path":"","stem":"j","ext":"jpg","isRaw":false,"size":1},
    {"path":"/f/a.jpg","stem":"a","ext":"jpg","isRaw":false,"size":123},
    {"path":"/f/b.jpg","stem":"b","ext":"jpg","isRaw":false,"size":0},
    {"path":"/f/c.jpg","stem":"c","ext":"jpg","isRaw":false,"size":0},
    {"path":"/f/d.jpg","stem":"d","ext":"jpg","isRaw":false,"size":0},
    {"path":"/f/e.jpg","stem":"e","ext":"jpg","isRaw":false,"size":0},
    {"path":"/f/f.jpg","stem":"f","ext":"jpg","isRaw":false,"size":0},
    {"path":"/f/g.jpg","stem":"g","ext":"jpg","isRaw":false,"size":9007199254740991}
  ])"))
      << r.value.dump(1);
}

TEST_F(NasFindByStems, FailuresEndTheWholeSearchAndDropItsMatches) {
  struct Case {
    const char* what;
    json scenario_extra;
    std::string message;  // exact, or the prefix when ends_with_text
    bool prefix = false;
    std::set<std::string> started;  // folders whose search was started
  };
  // Limited to /b, so the search of /a completes and has a match by the time the failure comes.
  const json dead_second_start = {{"responses",
                                   {{{"api", "SYNO.FileStation.Search"},
                                     {"method", "start"},
                                     {"match", {{"folder_path", "/b"}}},
                                     {"hangup", true}}}}};
  // With sessionMaxRequests at 3 the start, list and clean of /a use up the session, and the start
  // of /b is refused. That start still reached the fake and was logged, so /b belongs in the
  // expected set. The remaining cases fail at start or list, and each step has its own message
  // prefix. As in the folder listing, a 500 with an HTML body is reported as an invalid response.
  const std::vector<Case> cases = {
      {"session expires after the first folder (start, list, clean)",
       {{"sessionMaxRequests", 3}},
       "Sessão expirada. Reconecte ao Synology.",
       false,
       {"/a", "/b"}},
      {"missing folder on the first start",
       {{"responses",
         {{{"api", "SYNO.FileStation.Search"},
           {"method", "start"},
           {"json", {{"success", false}, {"error", {{"code", 408}}}}}}}}},
       "Pasta ou arquivo não encontrado no NAS.",
       false,
       {"/a"}},
      {"second start not answered", dead_second_start, "Falha ao buscar no Synology: ", true, {"/a", "/b"}},
      {"results not answered",
       {{"responses", {{{"api", "SYNO.FileStation.Search"}, {"method", "list"}, {"hangup", true}}}}},
       "Falha ao ler resultados do Synology: ",
       true,
       {"/a"}},
      {"results not JSON",
       {{"responses",
         {{{"api", "SYNO.FileStation.Search"},
           {"method", "list"},
           {"status", 500},
           {"contentType", "text/html"},
           {"body", "<html>"}}}}},
       "Resposta inválida do Synology: ",
       true,
       {"/a"}},
  };
  for (const auto& c : cases) {
    nas().scenario(
        merged({{"accounts", {kAccount}}, {"files", {file("/a/x.jpg", 1), file("/b/x.jpg", 2)}}}, c.scenario_extra));
    const std::string sid = login("fotografo", "segredo", nas().conn());
    nas().reset_log();
    auto r = run("syno_find_by_stems",
                 merged(nas().conn(), {{"sid", sid}, {"folders", {"/a", "/b", "/c"}}, {"stems", {"x"}}}));
    // Even when /a had already given a match, the command returns only the error and no partial
    // list.
    ASSERT_FALSE(r.ok) << c.what << r.value.dump();
    if (c.prefix)
      EXPECT_EQ(r.error().rfind(c.message, 0), 0u) << c.what << ": " << r.error();
    else
      EXPECT_EQ(r.error(), c.message) << c.what;
    EXPECT_EQ(r.error().find(sid), std::string::npos) << "the session never shows in a message";
    // Collected from the log as a set, so only which folders were started counts. /c is passed in
    // each case and never expected, which shows that a failure stops the remaining folders.
    std::set<std::string> started;
    for (const auto& q : nas().requests("SYNO.FileStation.Search", "start"))
      started.insert(param(q["query"], "folder_path"));
    EXPECT_EQ(started, c.started) << c.what;
  }
}

}  // namespace
}  // namespace kestro::testing
