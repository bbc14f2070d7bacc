/*
 * Keeps the allow and deny sets the user grants while the program runs. Each add turns a path into
 * literal glob texts through the scope helpers, compiles them with this scope's options and stores
 * them by text. Each check tests a prepared path against every stored pattern, holding that set's
 * mutex.
 */
#include "host/services/fs/runtime_scope.h"

#include "host/platform/os.h"
#include "host/services/fs/scope.h"

namespace kzv::fs {

RuntimeScope::RuntimeScope(glob::Options options) : options_(options) {}

void RuntimeScope::add(PatternSet& set, const std::vector<std::string>& texts) {
  // Escaped paths always compile; compiling happens outside the lock, inserting under it once.
  std::vector<glob::Pattern> compiled;
  for (const auto& text : texts)
    if (auto p = glob::Pattern::compile(text, options_)) compiled.push_back(std::move(*p));
  std::lock_guard guard(set.lock);
  // try_emplace keeps the first pattern for a text, so adding the same path again changes nothing.
  for (auto& p : compiled) set.patterns.try_emplace(p.text(), std::move(p));
}

// Linear scan that stops at the first match.
bool RuntimeScope::any_match(const PatternSet& set, const std::string& prepared) {
  std::lock_guard guard(set.lock);
  for (const auto& [text, pattern] : set.patterns)
    if (pattern.matches(prepared)) return true;
  return false;
}

void RuntimeScope::allow_file_in_scope(const std::string& path) {
  add(allow_, literal_file_patterns(path));
}

void RuntimeScope::allow_directory_in_scope(const std::string& path, bool recursive) {
  add(allow_, literal_directory_patterns(path, recursive));
}

void RuntimeScope::deny_file_in_scope(const std::string& path) {
  add(deny_, literal_file_patterns(path));
}

void RuntimeScope::deny_directory_in_scope(const std::string& path, bool recursive) {
  add(deny_, literal_directory_patterns(path, recursive));
}

void RuntimeScope::allow_dropped_paths(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    // The status follows links; a missing or unreadable path is allowed as a folder with
    // everything below it.
    const os::FileStatus status = os::file_status(path, true);
    if (status.error == 0 && status.kind == os::FileKind::Regular)
      allow_file_in_scope(path);
    else
      allow_directory_in_scope(path, true);
  }
}

bool RuntimeScope::is_denied(const std::string& prepared) const {
  return any_match(deny_, prepared);
}

bool RuntimeScope::is_allowed(const std::string& prepared) const {
  return any_match(allow_, prepared);
}

}  // namespace kzv::fs
