// The permission set: its catalogue and grant as data, the check of a call (key x window label
// x origin), and the URL scopes of HTTP fetch and link opening.
#include "app/permissions.h"

#include <gtest/gtest.h>

#include <set>

#include "base/build_settings.h"
#include "shell/services/http_fetch.h"

namespace kestro::app {
namespace {

// The build's hosts are the shipped ones (a loopback build serves the API from elsewhere).
bool shipped_hosts() {
  for (auto base : settings::kApiBases)
    if (base.rfind("https://", 0) != 0) return false;
  return true;
}

// The set is built on the first call and shared by the tests that use it. It is handed out as
// const, so no test can change what the next one sees.
const PermissionSet& set() {
  static const PermissionSet s = make_permission_set();
  return s;
}

// Checks the catalogue in two passes: first the shape and sizes of every service against a table,
// then single entries whose content is easy to get wrong. A change to the catalogue has to be
// matched in the table row, in the total and, for core, in the member list.
TEST(PermissionSet, CatalogueHoldsEveryServicesPermissions) {
  struct Row {
    const char* service;
    size_t permissions;
    size_t default_members;
  };
  // The columns are the service, its number of permissions and the number of members in its
  // default group. The core row has 0 permissions because its default group only points at the
  // default groups of nine other services.
  const std::vector<Row> rows = {
      {"core", 0, 9},           {"core:app", 30, 8},   {"core:event", 8, 4},
      {"core:image", 10, 5},    {"core:menu", 44, 22}, {"core:path", 16, 8},
      {"core:resources", 2, 1}, {"core:tray", 24, 12}, {"core:webview", 36, 4},
      {"core:window", 156, 28}, {"dialog", 10, 3},     {"http", 10, 5},
      {"opener", 7, 3},         {"process", 4, 2},     {"sql", 8, 3},
      {"updater", 8, 4},
  };
  const auto& cat = set().catalogue;
  // Equal sizes plus a successful lookup of each row, all with different names, prove that the
  // catalogue holds these services and no others.
  ASSERT_EQ(cat.size(), rows.size());
  size_t total = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.service);
    const auto it = cat.find(r.service);
    ASSERT_NE(it, cat.end());
    const ServicePermissions& sp = it->second;
    EXPECT_EQ(sp.permissions.size(), r.permissions);
    // An ASSERT, since the lines below dereference the optional; an EXPECT would carry on into an
    // empty one.
    ASSERT_TRUE(sp.default_group.has_value());
    EXPECT_EQ(sp.default_group->identifier, "default");
    EXPECT_EQ(sp.default_group->description, "");
    EXPECT_EQ(sp.default_group->members.size(), r.default_members);
    EXPECT_FALSE(sp.global_scope_schema.has_value());
    EXPECT_TRUE(sp.groups.empty());
    for (const auto& [id, p] : sp.permissions) {
      // The map key repeats the identifier stored in the entry, and the two must stay equal.
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.description.has_value()) << id;
      // Every permission but the opener's URL list names exactly one command.
      if (id != "allow-default-urls") {
        EXPECT_EQ(p.commands_allowed.size() + p.commands_denied.size(), 1u) << id;
      }
    }
    total += sp.permissions.size();
  }
  // The sum of the permissions column above; adding one allow and deny pair to a service moves
  // both its row and this number by 2.
  EXPECT_EQ(total, 373u);

  // Vectors compare in order, so rearranging the members fails here even when the same nine names
  // are present.
  EXPECT_EQ(cat.at("core").default_group->members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  // Identifiers are written with dashes and commands with underscores. An allow- entry fills
  // commands_allowed and a deny- entry fills commands_denied, as the next check shows.
  EXPECT_EQ(cat.at("core:window").permissions.at("allow-set-min-size").commands_allowed,
            std::vector<std::string>{"set_min_size"});
  EXPECT_EQ(cat.at("core:window").permissions.at("deny-start-dragging").commands_denied,
            std::vector<std::string>{"start_dragging"});
  // Three identifiers lead to the one command "message", so a command name cannot be derived by
  // just cutting "allow-" off an identifier.
  for (const char* alias : {"allow-ask", "allow-confirm", "allow-message"})
    EXPECT_EQ(cat.at("dialog").permissions.at(alias).commands_allowed, std::vector<std::string>{"message"}) << alias;
  const Permission& urls = cat.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allowed.empty());
  ASSERT_TRUE(urls.scope_allow.has_value());
  EXPECT_EQ(json(*urls.scope_allow),
            json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
  // Only that permission carries a scope.
  size_t scoped = 0;
  // Counts a permission once even if it has both an allow and a deny list. The URL list checked
  // above accounts for the one expected hit, which leaves none for the others.
  for (const auto& [service, sp] : cat)
    for (const auto& [id, p] : sp.permissions) scoped += (p.scope_allow || p.scope_deny) ? 1 : 0;
  EXPECT_EQ(scoped, 1u);
}

// Checks the resolved grant from several sides: number of keys, number of grants, the keys granted
// twice, the keys per service and the conditions on each grant. Granting one more command changes
// the key count, the grant count and one row of the service table.
TEST(PermissionSet, GrantAllowsExactlyTheListedKeys) {
  const auto& allowed = set().allowed_commands;
  EXPECT_EQ(allowed.size(), 124u);
  size_t grants = 0;
  // Keys whose list holds two grants. They are compared by name below, so a new overlap shows
  // which command it concerns.
  std::set<std::string> doubled;
  std::map<std::string, size_t> per_service;
  for (const auto& [key, list] : allowed) {
    grants += list.size();
    if (list.size() == 2) doubled.insert(key);
    ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
    // "plugin:" is 7 characters long. For "plugin:event|emit" the bar is at index 12, so substr(7,
    // 5) gives "event".
    per_service[key.substr(7, key.find('|') - 7)]++;
    for (const auto& g : list) {
      // Every grant carries the same two window patterns in this order; the ASSERT guards the two
      // index accesses that follow.
      ASSERT_EQ(g.windows.size(), 2u);
      EXPECT_EQ(g.windows[0].text(), "child-*");
      EXPECT_EQ(g.windows[1].text(), "main");
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_EQ(g.context, CallOrigin::Local);
    }
  }
  // 124 keys, 12 of which have a second grant, make 124 + 12 = 136.
  EXPECT_EQ(grants, 136u);
  EXPECT_EQ(doubled, (std::set<std::string>{"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
                                            "plugin:event|unlisten", "plugin:process|restart", "plugin:sql|close",
                                            "plugin:sql|load", "plugin:sql|select", "plugin:updater|check",
                                            "plugin:updater|download", "plugin:updater|download_and_install",
                                            "plugin:updater|install"}));
  // Command keys use the service name without "core:", so the catalogue's core:window appears here
  // as window. The counts add up to the 124 keys.
  EXPECT_EQ(per_service, (std::map<std::string, size_t>{{"app", 8},
                                                        {"dialog", 3},
                                                        {"event", 4},
                                                        {"http", 5},
                                                        {"image", 5},
                                                        {"menu", 22},
                                                        {"opener", 1},
                                                        {"path", 8},
                                                        {"process", 2},
                                                        {"resources", 1},
                                                        {"sql", 4},
                                                        {"tray", 12},
                                                        {"updater", 4},
                                                        {"webview", 5},
                                                        {"window", 40}}));
  for (const char* key : {"plugin:app|shell_version", "plugin:app|version", "plugin:window|internal_toggle_maximize",
                          "plugin:webview|internal_toggle_devtools", "plugin:path|resolve_directory"})
    EXPECT_TRUE(allowed.count(key)) << key;
  // With no denied commands, a refusal in the checks below comes from a key without a grant or
  // from a label or origin that no grant covers, not from a deny entry.
  EXPECT_TRUE(set().denied_commands.empty());
  EXPECT_TRUE(set().global_scopes.empty());
  // The flag being off does not make check() approve application commands: the case table below
  // expects "log_line" to be refused, as it has no grant.
  EXPECT_FALSE(set().app_commands_checked);
}

// Follows each scope from the key's grant through scope_id to the stored CommandScope and compares
// its entries with the pattern lists. Id 1 belongs to link opening and ids 2 to 6 to the five
// fetch commands, which share the same ten patterns.
TEST(PermissionSet, SixScopesCarryTheLinkAndFetchPatterns) {
  const std::vector<std::pair<uint64_t, const char*>> carriers = {
      {1, "plugin:opener|open_url"}, {2, "plugin:http|fetch"},           {3, "plugin:http|fetch_cancel"},
      {4, "plugin:http|fetch_send"}, {5, "plugin:http|fetch_read_body"}, {6, "plugin:http|fetch_cancel_body"},
  };
  ASSERT_EQ(set().command_scopes.size(), 6u);
  size_t keys_with_scope = 0;
  // Counts grants with a scope id over all keys. Six in total, together with one for each carrier
  // below, means that no other command has a scope.
  for (const auto& [key, list] : set().allowed_commands)
    for (const auto& g : list) keys_with_scope += g.scope_id ? 1 : 0;
  EXPECT_EQ(keys_with_scope, 6u);
  for (const auto& [id, key] : carriers) {
    SCOPED_TRACE(key);
    const auto& grants = set().allowed_commands.at(key);
    ASSERT_EQ(grants.size(), 1u);
    ASSERT_EQ(grants[0].scope_id, std::optional<uint64_t>(id));
    const CommandScope* scope = set().scope(id);
    ASSERT_NE(scope, nullptr);
    EXPECT_TRUE(scope->deny.empty());
    const auto patterns = id == 1 ? link_patterns() : fetch_patterns();
    // The size is pinned before entries are read by index. Order counts as well: entry i must be
    // pattern i wrapped as {"url": pattern}.
    ASSERT_EQ(scope->allow.size(), id == 1 ? 5u : 10u);
    for (size_t i = 0; i < patterns.size(); ++i) EXPECT_EQ(scope->allow[i], (json{{"url", patterns[i]}}));
  }
  // Ids run from 1 to 6 here, so 7 is the first unused one; an unknown id gives a null pointer,
  // which callers have to test for.
  EXPECT_EQ(set().scope(7), nullptr);
}

// Runs each case through both check() and access(), which must agree: no refusal goes with at
// least one admitting grant, and a refusal goes with an empty list.
TEST(AclCheck, KeysByWindowLabelAndOrigin) {
  const auto L = CallOrigin::Local, R = CallOrigin::Remote;
  struct Case {
    const char* key;
    const char* label;
    CallOrigin origin;
    bool allowed;
  };
  // A call passes only if key, label and origin all fit. "child-" passes because the star also
  // matches nothing, while "child" lacks the dash; "main2" and "xmain" fail because the pattern
  // must cover the whole label.
  const std::vector<Case> cases = {
      // window operations and child windows, from main and from any child-* window
      {"plugin:window|start_dragging", "child-ltv-upload", L, true},
      {"plugin:window|start_dragging", "main", L, true},
      {"plugin:webview|create_webview_window", "child-ltv-upload", L, true},
      {"plugin:webview|create_webview_window", "main", L, true},
      {"plugin:window|set_min_size", "child-settings", L, true},
      {"plugin:window|toggle_maximize", "main", L, true},
      {"plugin:window|get_all_windows", "child-preview", L, true},
      {"plugin:event|emit", "child-prazos", L, true},
      {"plugin:event|listen", "main", L, true},
      {"plugin:app|version", "main", L, true},
      {"plugin:sql|execute", "main", L, true},  // not in the sql default group, granted on its own
      {"plugin:sql|load", "child-x", L, true},
      {"plugin:dialog|message", "child-x", L, true},
      {"plugin:http|fetch", "main", L, true},
      {"plugin:opener|open_url", "main", L, true},
      {"plugin:process|exit", "main", L, true},
      {"plugin:updater|download_and_install", "main", L, true},
      {"plugin:menu|new", "main", L, true},
      {"plugin:tray|set_tooltip", "child-a", L, true},
      // window labels: case-sensitive glob over the whole label
      {"plugin:window|start_dragging", "child-", L, true},
      {"plugin:window|start_dragging", "settings", L, false},
      {"plugin:window|start_dragging", "Main", L, false},
      {"plugin:window|start_dragging", "main2", L, false},
      {"plugin:window|start_dragging", "xmain", L, false},
      {"plugin:window|start_dragging", "child", L, false},
      {"plugin:window|start_dragging", "Child-a", L, false},
      {"plugin:window|start_dragging", "my-child-a", L, false},
      {"plugin:window|start_dragging", "", L, false},
      {"plugin:event|emit", "preview", L, false},
      // refused from every window
      {"plugin:opener|reveal_item_in_dir", "main", L, false},
      {"plugin:opener|open_path", "main", L, false},
      {"plugin:window|set_always_on_top", "main", L, false},
      {"plugin:window|hide", "child-a", L, false},
      {"plugin:window|create", "main", L, false},
      {"plugin:window|destroy", "main", L, false},
      {"plugin:window|set_decorations", "main", L, false},
      {"plugin:webview|print", "main", L, false},
      {"plugin:webview|create_webview", "main", L, false},
      {"plugin:app|app_hide", "main", L, false},
      {"plugin:app|set_app_theme", "main", L, false},
      {"plugin:window|center", "main", L, true},
      {"plugin:nothing|here", "main", L, false},
      {"plugin:window", "main", L, false},
      {"plugin:core:window|center", "main", L, false},  // catalogue keys are not command keys
      {"log_line", "main", L, false},                   // application commands are not in the set
      // pages of other origins get no shell service
      {"plugin:window|center", "main", R, false},
      {"plugin:event|emit", "child-a", R, false},
      {"plugin:http|fetch", "main", R, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from '" + c.label + (c.origin == L ? "' local" : "' remote"));
    const auto refusal = set().check(c.key, c.label, c.origin);
    if (c.allowed) {
      // The streamed text is evaluated only when the expectation fails, which is when a refusal
      // exists, so *refusal does not read an empty optional.
      EXPECT_FALSE(refusal.has_value()) << *refusal;
      EXPECT_FALSE(set().access(c.key, c.label, c.label, c.origin).empty());
    } else {
      ASSERT_TRUE(refusal.has_value());
      // The refusal names the key alone. A wrong label, a remote origin and an unknown command all
      // give the same text.
      EXPECT_EQ(*refusal, "Command " + std::string(c.key) + " not allowed by ACL");
      EXPECT_TRUE(set().access(c.key, c.label, c.label, c.origin).empty());
    }
  }
}

// Shows that access() returns the grants themselves, so that a service can go on from the grant to
// its URL scope. Id 4 is the one listed for fetch_send in the scope test above.
TEST(AclCheck, AdmittingGrantsCarryTheirScope) {
  const auto grants = set().access("plugin:http|fetch_send", "child-ltv-upload", "child-ltv-upload", CallOrigin::Local);
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0]->scope_id, std::optional<uint64_t>(4));
  // Both identical grants of a doubled key admit the call.
  EXPECT_EQ(set().access("plugin:sql|select", "main", "main", CallOrigin::Local).size(), 2u);
}

// The label is "main" and all three keys are granted to it for local calls, so the missing page is
// what causes the refusal.
TEST(AclCheck, GateRefusesCallsOfAPageThatIsNotLocal) {
  // A window whose view shows no page of ours (here: none at all) is refused every service.
  auto gate = permission_gate();
  app::WindowOptions opts;
  opts.label = "main";
  auto win = std::make_shared<shell::ShellWindow>(shell::Shell::instance(), opts);
  for (const char* key : {"plugin:event|emit", "plugin:window|center", "plugin:http|fetch"}) {
    shell::ServiceCall call;
    call.key = key;
    call.window = win;
    const auto refusal = gate(call);
    ASSERT_TRUE(refusal.has_value()) << key;
    EXPECT_EQ(*refusal, "Command " + std::string(key) + " not allowed by ACL");
    // Reuses the same call without a window: the gate has to answer a null window with a refusal
    // instead of dereferencing it.
    call.window = nullptr;
    EXPECT_TRUE(gate(call).has_value()) << key;
  }
}

TEST(AclCheck, GateHandsTheUrlListsToTheServices) {
  // The returned gate is dropped on purpose. The call is made for its effect on the URL scope
  // functions of the services, which are queried below.
  permission_gate();
  if (shipped_hosts()) {
    EXPECT_TRUE(shell::services::link_url_in_scope("https://" + std::string(settings::kSecondDomain) + "/"));
    // The bare second domain is on the link list only; the fetch list has just its "*." form,
    // which needs a label in front, as in the x. address on the next line.
    EXPECT_FALSE(shell::services::fetch_url_in_scope("https://" + std::string(settings::kSecondDomain) + "/"));
    EXPECT_TRUE(shell::services::fetch_url_in_scope("https://x." + std::string(settings::kSecondDomain) + "/"));
  }
  // The catalogue's allow-default-urls lists tel:*, but the scope of open_url holds only the five
  // link patterns, so telephone links are refused.
  EXPECT_FALSE(shell::services::link_url_in_scope("tel:+5511999999999"));
  EXPECT_FALSE(shell::services::link_url_in_scope("https://example.org/"));
  EXPECT_FALSE(shell::services::fetch_url_in_scope("https://example.org/"));
}

// ---- URL scopes ---------------------------------------------------------------------------

std::string host_of(std::string_view base) {
  // A base that cannot be split yields an empty host, and the URL built from it then fails its
  // case instead of crashing the test.
  auto parts = http::split_fetch_url(base);
  return parts ? parts->host : std::string();
}

// Five link patterns and ten fetch patterns make 15 entries. Three stand in both lists (the second
// domain's subdomains, the main domain and its subdomains), which leaves 15 - 3 = 12 different
// ones.
TEST(PermissionScopes, TwelvePatternsOverBothLists) {
  const std::string main = std::string(settings::kMainDomain), second = std::string(settings::kSecondDomain);
  const std::string store = std::string(settings::kObjectStoreDomain);
  EXPECT_EQ(link_patterns(), (std::vector<std::string>{"https://" + second + "/*", "https://*." + second + "/*",
                                                       "https://" + main + "/*", "https://*." + main + "/*",
                                                       "https://" + std::string(settings::kCdnHost) + "/*"}));
  const auto fetch = fetch_patterns();
  ASSERT_EQ(fetch.size(), 10u);
  EXPECT_EQ(fetch[2], "https://*." + second + "/*");
  EXPECT_EQ(fetch[4], "https://" + main + "/*");
  EXPECT_EQ(fetch[5], "https://*." + main + "/*");
  EXPECT_EQ(fetch[6], "https://*." + store + "/*");
  EXPECT_EQ(fetch[7], "https://*.s3." + store + "/*");
  EXPECT_EQ(fetch[8], "https://s3.*." + store + "/*");
  EXPECT_EQ(fetch[9], "https://" + std::string(settings::kSpeedTestHost) + "/*");
  std::set<std::string> all(fetch.begin(), fetch.end());
  for (const auto& l : link_patterns()) all.insert(l);
  // The count depends on the build's API hosts, so it is checked for shipped hosts only. The
  // entries compared above do not use those hosts; fetch entries 0, 1 and 3 are left out there.
  if (shipped_hosts()) {
    EXPECT_EQ(all.size(), 12u);
  }
}

// Puts each URL to both lists at once, so a pattern added to the wrong list shows up as well as a
// missing one.
TEST(PermissionScopes, FetchAndLinkScopesByUrl) {
  if (!shipped_hosts()) GTEST_SKIP() << "the build serves the API from other addresses";
  const std::string main = std::string(settings::kMainDomain), second = std::string(settings::kSecondDomain);
  const std::string store = std::string(settings::kObjectStoreDomain), cdn = std::string(settings::kCdnHost);
  struct Case {
    std::string url;
    bool fetch, link;
  };
  const std::vector<Case> cases = {
      // one URL per fetch pattern, in stored order
      {"https://" + host_of(settings::kApiBases[0]) + "/api/health", true, true},
      {"https://" + host_of(settings::kApiBases[1]) + "/api/health", true, true},
      {"https://painel." + second + "/x?y=1", true, true},
      {"https://" + host_of(settings::kApiBases[2]) + "/api/x", true, true},
      {"https://" + main + "/", true, true},
      {"https://" + host_of(settings::kApiBases[3]) + "/api/x", true, true},
      {"https://" + host_of(settings::kStreamingBase) + "/v1/packages", true, true},
      {"https://uploads." + store + "/key", true, false},
      {"https://bucket.s3." + store + "/key", true, false},
      {"https://s3.sa-east-1." + store + "/bucket/key", true, false},
      {"https://" + std::string(settings::kSpeedTestHost) + "/down?bytes=1", true, false},
      // the bare .com.br domain and the update host: links only
      {"https://" + second + "/", false, true},
      {"https://" + second, false, true},
      {"https://" + cdn + "/uploader-updates/latest.json", false, true},
      // every pattern requires https on the default port
      {"http://" + host_of(settings::kApiBases[0]) + "/api/health", false, false},
      {"http://" + second + "/", false, false},
      {"https://" + host_of(settings::kApiBases[0]) + ":8443/api", false, false},
      {"https://" + host_of(settings::kApiBases[0]) + ":443/api", true, true},
      // host names compare without case
      {"https://API." + main + "/x", true, true},
      // neither list
      {"https://" + store + "/key", false, false},
      {"https://example.org/", false, false},
      {"https://evil" + main + "/", false, false},
      {"mailto:contato@" + second, false, false},
      {"tel:+5511999999999", false, false},
      {"file:///etc/passwd", false, false},
      // text after the host never stands in for it
      {"https://evil.example/a." + main + "/", false, false},
      {"https://evil.example/#." + second + "/", false, false},
      {"https://evil.example/?." + main + "/", false, false},
      {"https://" + main + "@evil.example/", false, false},
      {"https://" + main + ".evil.example/", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(fetch_allowed(c.url), c.fetch);
    EXPECT_EQ(link_allowed(c.url), c.link);
  }
}

// Pins the exact wording, with the key or URL inserted unchanged. The first text is the one that
// check() and the gate return in the tests above.
TEST(PermissionScopes, RefusalTexts) {
  EXPECT_EQ(acl_refusal("plugin:window|hide"), "Command plugin:window|hide not allowed by ACL");
  EXPECT_EQ(fetch_refusal("http://x.test/a"), "url not allowed on the configured scope: http://x.test/a");
  EXPECT_EQ(link_refusal("tel:1"), "Not allowed to open url tel:1");
}

}  // namespace
}  // namespace kestro::app
