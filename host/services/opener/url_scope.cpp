/*
 * Decides whether the opener may pass a URL on. url_allowed gathers the global allow and deny
 * lists followed by those of each command scope. It checks every deny list first, then every allow
 * list, through any_matches, which compares each entry's url pattern with url_pattern_matches.
 * refusal_text builds the error text the service returns when the answer is no.
 */
#include "host/services/opener/url_scope.h"

namespace kzv::opener {

bool url_pattern_matches(std::string_view pattern, std::string_view text) {
  // Greedy matching with one back-track point: the last "*" seen.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  // After a mismatch, the last star absorbs one more text character and matching resumes just
  // after that star; with no star seen yet, a mismatch fails at once.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool any_matches(const std::vector<const std::vector<config::ScopeEntry>*>& lists,
                 const std::string& url, const std::optional<std::string>& with) {
  // A named program makes every list fail, whatever its entries hold.
  if (with) return false;  // no entry names a program
  for (const auto* list : lists)
    for (const auto& e : *list)
      if (e.url && url_pattern_matches(*e.url, url)) return true;
  return false;
}

}  // namespace

bool url_allowed(const std::vector<config::Scope>& command_scopes, const config::Scope& global,
                 const std::string& url, const std::optional<std::string>& with) {
  std::vector<const std::vector<config::ScopeEntry>*> allow{&global.allow}, deny{&global.deny};
  for (const auto& s : command_scopes) {
    allow.push_back(&s.allow);
    deny.push_back(&s.deny);
  }
  // Deny is checked first, so a URL matching any deny entry is refused even when an allow entry
  // also matches.
  if (any_matches(deny, url, with)) return false;
  return any_matches(allow, url, with);
}

std::string refusal_text(const std::string& url, const std::optional<std::string>& with) {
  std::string out = "Not allowed to open url " + url;
  if (with) out += " with " + *with;
  return out;
}

}  // namespace kzv::opener
