/*
 * Builds and applies the file-access rule. Literally added paths and grant entries both become
 * pattern texts through pattern_forms, one for each spelling the path can take.
 * compile_call_patterns compiles a call's grant entries. resolve_fs_path joins the base directory,
 * prepares the target with path_for_matching, and tests it against the runtime and grant patterns,
 * deny first.
 */
#include "host/services/fs/scope.h"

#include <algorithm>

#include "host/services/fs/runtime_scope.h"
#include "host/services/path/base_dirs.h"

namespace kzv::fs {

namespace {

// Live components are already pattern text; literal ones are escaped so that wildcard characters
// in names match only themselves.
std::string component_text(const Component& c) { return c.live ? c.text : glob::escape(c.text); }

void add_unique(std::vector<std::string>& out, std::string text) {
  if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
}

// Every component of a real path is literal.
std::vector<Component> literal_components(const std::string& path, bool* absolute) {
  std::vector<Component> out;
  for (auto& part : split_components(path, absolute)) out.push_back({std::move(part), false});
  return out;
}

}  // namespace

// An exact, case-sensitive comparison with each name in turn; no prefix or partial match counts.
std::optional<int> base_directory_from_variable(std::string_view c) {
  static constexpr std::pair<std::string_view, int> kVariables[] = {
      {"$AUDIO", 1},       {"$CACHE", 2},      {"$CONFIG", 3},       {"$DATA", 4},
      {"$LOCALDATA", 5},   {"$DOCUMENT", 6},   {"$DOWNLOAD", 7},     {"$PICTURE", 8},
      {"$PUBLIC", 9},      {"$VIDEO", 10},     {"$RESOURCE", 11},    {"$TEMP", 12},
      {"$APPCONFIG", 13},  {"$APPDATA", 14},   {"$APPLOCALDATA", 15}, {"$APPCACHE", 16},
      {"$APPLOG", 17},     {"$DESKTOP", 18},   {"$EXE", 19},         {"$FONT", 20},
      {"$HOME", 21},       {"$RUNTIME", 22},   {"$TEMPLATE", 23},
  };
  for (const auto& [name, number] : kVariables)
    if (name == c) return number;
  return std::nullopt;
}

std::vector<std::string> pattern_forms(bool absolute, const std::vector<Component>& components) {
  std::vector<std::string> forms;
  std::string joined = absolute ? "/" : "";
  for (size_t i = 0; i < components.size(); ++i) {
    if (i) joined += '/';
    joined += component_text(components[i]);
  }
  // A relative path with no components becomes ".", so no form is ever empty.
  if (joined.empty()) joined.push_back('.');
  add_unique(forms, std::move(joined));

  // The second form exists only when canonical_split finds a leading part, and add_unique drops it
  // when it equals the first, as for an already canonical path.
  if (auto split = canonical_split(absolute, components)) {
    std::string canonical = glob::escape(split->prefix);
    for (const auto& c : split->rest) {
      // The separator check avoids "//" when the prefix is the root.
      if (canonical.back() != '/') canonical += '/';
      canonical += component_text(c);
    }
    add_unique(forms, std::move(canonical));
  }
  return forms;
}

std::vector<std::string> literal_file_patterns(const std::string& path) {
  bool absolute = false;
  auto components = literal_components(path, &absolute);
  return pattern_forms(absolute, components);
}

std::vector<std::string> literal_directory_patterns(const std::string& path, bool recursive) {
  std::vector<std::string> out;
  for (const auto& form : literal_file_patterns(path)) {
    add_unique(out, form);
    // A folder that already ends with a separator (the root) gets no second one.
    add_unique(out, form + (form.back() == '/' ? "" : "/") + (recursive ? "**" : "*"));
  }
  return out;
}

Result<ScopeEntryPath> resolve_scope_entry(const std::string& entry,
                                           const platform::Platform& platform) {
  ScopeEntryPath out;
  auto parts = split_components(entry, &out.absolute);
  size_t first = 0;
  // Only a relative entry's first component can name a variable; "/x/$APPDATA" stays plain pattern
  // text.
  if (!out.absolute && !parts.empty()) {
    if (auto number = base_directory_from_variable(parts[0])) {
      KZV_TRY(auto folder, path::resolve_base_directory(platform, *number));
      // The folder is a real path, not pattern text: a "*" or "[" in a home folder's name
      // must not widen the entry.
      out.components = literal_components(folder, &out.absolute);
      first = 1;
    }
  }
  for (size_t i = first; i < parts.size(); ++i) {
    // Dropping ".." keeps an entry from climbing out: "$APPCONFIG/../secret" compiles as the
    // variable's folder plus "secret".
    if (parts[i] == "..") continue;
    out.components.push_back({std::move(parts[i]), true});
  }
  return out;
}

Result<CallPatterns> compile_call_patterns(const config::Scope& global,
                                           const std::vector<config::Scope>& command,
                                           const platform::Platform& platform,
                                           glob::Options options) {
  CallPatterns out;
  auto add = [&](const std::vector<config::ScopeEntry>& entries,
                 std::vector<glob::Pattern>& into) -> Result<void> {
    for (const auto& entry : entries) {
      if (!entry.path) continue;
      KZV_TRY(auto resolved, resolve_scope_entry(*entry.path, platform));
      for (const auto& form : pattern_forms(resolved.absolute, resolved.components)) {
        KZV_TRY(auto pattern, glob::Pattern::compile(form, options));
        into.push_back(std::move(pattern));
      }
    }
    return Ok{};
  };
  // The global scope comes first, then each command scope; all allows compile before any deny, and
  // the first failure fails the whole call.
  std::vector<const config::Scope*> scopes{&global};
  for (const auto& s : command) scopes.push_back(&s);
  for (const auto* s : scopes)
    KZV_CHECK(add(s->allow, out.allow));
  for (const auto* s : scopes)
    KZV_CHECK(add(s->deny, out.deny));
  return out;
}

Result<std::string> resolve_fs_path(const FsPath& path, std::optional<int> base_dir,
                                    const ScopeContext& scope) {
  auto local = to_local_path(path);
  if (!local) return local;
  std::string target = std::move(*local);
  if (base_dir) {
    auto folder = path::resolve_base_directory(scope.platform, *base_dir);
    if (!folder) return folder;
    target = join_base(*folder, target);
  }
  auto patterns =
      compile_call_patterns(scope.global, scope.command, scope.platform, scope.runtime.options());
  if (!patterns) return std::move(patterns).take_error();

  // A path that cannot be prepared, such as an empty one, one with an embedded NUL or a link loop,
  // is forbidden without testing any pattern.
  if (auto prepared = path_for_matching(target)) {
    auto matches = [&](const std::vector<glob::Pattern>& list) {
      return std::any_of(list.begin(), list.end(),
                         [&](const glob::Pattern& p) { return p.matches(*prepared); });
    };
    // A deny from either source wins; only then can an allow from the runtime scope or a grant
    // admit the path. The answer is `target`, not the prepared form.
    const bool denied = scope.runtime.is_denied(*prepared) || matches(patterns->deny);
    if (!denied && (scope.runtime.is_allowed(*prepared) || matches(patterns->allow)))
      return target;
  }
  return err("forbidden path: " + target);
}

}  // namespace kzv::fs
