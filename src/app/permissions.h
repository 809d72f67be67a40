#pragma once
// The permission set: which shell-service calls ("plugin:<service>|<command>") the page of a
// window may make, and the URL lists that limit HTTP fetch and link opening. Constant data,
// built once at start-up and only read afterwards. The application's own commands have no
// entries: every window may call them.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_settings.h"
#include "http/fetch_scope.h"
#include "base/json.h"
#include "shell/shell.h"

namespace kestro::app {

// ---- catalogue: every permission each shell service offers ----------------------------------

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::string> description;
  std::optional<std::vector<json>> scope_allow;
  std::optional<std::vector<json>> scope_deny;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // permission identifiers, in order
};

struct ServicePermissions {
  std::optional<PermissionGroup> default_group;
  std::optional<json> global_scope_schema;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionGroup> groups;
};

using PermissionCatalogue = std::map<std::string, ServicePermissions>;

// ---- grant -----------------------------------------------------------------------------------

// A window-label pattern: "*" stands for any run of characters; case-sensitive.
class LabelPattern {
 public:
  explicit LabelPattern(std::string text);  // throws std::invalid_argument on an empty pattern
  const std::string& text() const { return text_; }
  bool matches(std::string_view label) const;

 private:
  std::string text_;
};

enum class CallOrigin { Local, Remote };

struct CommandGrant {
  std::optional<uint64_t> scope_id;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  CallOrigin context = CallOrigin::Local;
  std::string remote_url;  // the URL pattern of a remote context (unused: every grant is local)
};

struct CommandScope {
  std::vector<json> allow;
  std::vector<json> deny;
};

struct PermissionSet {
  PermissionCatalogue catalogue;
  std::map<std::string, std::vector<CommandGrant>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>> denied_commands;
  std::map<uint64_t, CommandScope> command_scopes;
  std::map<std::string, CommandScope> global_scopes;
  bool app_commands_checked = false;

  // The grants of key that admit a call from the window (and web view) with these labels and
  // a page of this origin; empty when none does.
  std::vector<const CommandGrant*> access(std::string_view key, std::string_view window_label,
                                          std::string_view webview_label, CallOrigin origin) const;
  const CommandScope* scope(uint64_t id) const;
  // The refusal text of a call, or nullopt when the call is allowed.
  std::optional<std::string> check(std::string_view key, std::string_view window_label, CallOrigin origin) const;
};

// The application's set, built from the constants of the program.
PermissionSet make_permission_set();
// The same set for the application context (a PermissionSet behind an opaque pointer).
std::shared_ptr<const void> build_permission_set();
// The check the shell runs before every service call; reads the set of the shell's context
// (or the built-in one when the context holds none).
shell::ServiceGate permission_gate();

// ---- refusal texts ---------------------------------------------------------------------------

inline std::string acl_refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}
inline std::string fetch_refusal(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}
inline std::string link_refusal(std::string_view url) {
  return "Not allowed to open url " + std::string(url);
}

// ---- URL scopes (header-only: the HTTP and opener services call these) -----------------------

// The ten fetch patterns, in stored order.
inline std::vector<std::string> fetch_patterns() {
  return http::default_fetch_patterns();
}

// The five link patterns, in stored order: the company's .com.br domain and its sub-domains,
// its .app domain and sub-domains, and the content-delivery host of updates and media tools.
inline std::vector<std::string> link_patterns() {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  const std::string second = lower(settings::kSecondDomain), main = lower(settings::kMainDomain);
  return {"https://" + second + "/*", "https://*." + second + "/*", "https://" + main + "/*",
          "https://*." + main + "/*", "https://" + lower(settings::kCdnHost) + "/*"};
}

// A URL the page's HTTP fetch may request (the patterns in force, see common/fetch_scope.h).
inline bool fetch_allowed(std::string_view url) {
  return http::fetch_url_allowed(url);
}

// A URL the link opener may open. The URL is compared on its parsed parts (scheme, host, port,
// path) so that text after the host (a path, query, fragment or user name) can never stand in
// for an allowed host.
inline bool link_allowed(std::string_view url) {
  static const std::vector<http::FetchPattern> compiled = [] {
    std::vector<http::FetchPattern> v;
    for (const auto& t : link_patterns()) v.push_back(http::FetchPattern::parse(t));
    return v;
  }();
  return http::fetch_url_allowed(url, compiled);
}

}  // namespace kestro::app
