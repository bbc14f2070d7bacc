// The fixed permission grants of the main window: which bridge commands it may call and the
// file and URL scopes that go with them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kzv::config {

// One entry of a scope: a path pattern for the file-access service or a URL pattern for the
// opener. Exactly one of the two is set.
struct ScopeEntry {
  std::optional<std::string> path;
  std::optional<std::string> url;
};

struct Scope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

enum class Context { Local, Remote };

struct GrantEntry {
  Context context = Context::Local;
  std::vector<std::string> window_patterns;   // glob over the window label
  std::vector<std::string> webview_patterns;  // glob over the web view label
  std::optional<uint64_t> scope;               // number into GrantSet::command_scopes
};

struct GrantSet {
  std::map<std::string, std::vector<GrantEntry>> allowed;  // full command name -> entries
  std::map<std::string, std::vector<GrantEntry>> denied;
  std::map<uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;  // service name -> scope
};

// The grant set of this program; built once at start-up.
GrantSet build_grant_set();

}  // namespace kzv::config
