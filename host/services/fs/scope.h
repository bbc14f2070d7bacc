// The file-access rule: which patterns a call may reach, and whether a path passes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/grants.h"
#include "host/platform/platform.h"
#include "host/services/fs/canonical.h"
#include "host/services/fs/fs_path.h"
#include "host/util/glob.h"
#include "host/util/result.h"

namespace kzv::fs {

class RuntimeScope;

// The directory variable that a scope entry's first component names ("$APPCONFIG" 13, ...), or
// nothing. Only the exact upper-case spelling counts.
std::optional<int> base_directory_from_variable(std::string_view component);

// The spellings under which one added path is stored: its components re-joined by "/", and the
// canonical form of its longest existing leading part with the remaining components appended.
// Literal components are escaped, live ones stay pattern text; the canonical leading part is a
// real path and so always literal. Duplicates are left out.
std::vector<std::string> pattern_forms(bool absolute, const std::vector<Component>& components);

// The pattern texts for a path added literally: the file itself, or a folder with "/**" (or "/*"
// without recursion) after each form.
std::vector<std::string> literal_file_patterns(const std::string& path);
std::vector<std::string> literal_directory_patterns(const std::string& path, bool recursive);

// A grant entry made ready for compiling: a leading variable replaced by its folder (a literal
// path), every later ".." dropped, the other components kept as pattern text. "unknown path"
// when the variable's folder cannot be determined.
struct ScopeEntryPath {
  bool absolute = false;
  std::vector<Component> components;
};
Result<ScopeEntryPath> resolve_scope_entry(const std::string& entry,
                                           const platform::Platform& platform);

// The scope patterns of one call: the allow entries of the global scope then of the command
// scopes, and their deny entries likewise. Fails with "invalid glob pattern: ..." or
// "unknown path".
struct CallPatterns {
  std::vector<glob::Pattern> allow, deny;
};
Result<CallPatterns> compile_call_patterns(const config::Scope& global,
                                           const std::vector<config::Scope>& command,
                                           const platform::Platform& platform,
                                           glob::Options options);

// What one command needs to check a path.
struct ScopeContext {
  const platform::Platform& platform;
  const RuntimeScope& runtime;
  const config::Scope& global;
  const std::vector<config::Scope>& command;
};

// The file-access rule: the local path of `path` (joined with the base directory `base_dir`
// when given) when the scopes allow it and none denies it; else "forbidden path: " + that
// path. The answer is the joined path as written, not its canonical form.
Result<std::string> resolve_fs_path(const FsPath& path, std::optional<int> base_dir,
                                    const ScopeContext& scope);

}  // namespace kzv::fs
