/*
 * Decides whether a bridge call may run: a glob matcher for window and web-view labels, an origin
 * classifier that marks pages the host serves as Local, and a grant lookup. check_grants looks at
 * denied entries first, so any match there refuses the call, then collects matching allowed
 * entries. An entry matches only when both the entry and the origin are Local and one of its
 * window or web-view patterns fits the label.
 */
#include "host/bridge/acl.h"

namespace kzv::bridge {

namespace {

// Matches a "[...]" set at pattern[p] against c; sets `next` past the set. False for a set that
// is not closed (the "[" then stands for itself).
bool match_set(std::string_view pattern, size_t p, char c, size_t& next, bool& matched) {
  // Starts just after the "["; a leading "!" or "^" inverts the set.
  size_t i = p + 1;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool hit = false, first = true;
  // The first member may be "]", which is then taken literally, so "[]]" is the set holding only
  // "]".
  while (i < pattern.size() && (pattern[i] != ']' || first)) {
    first = false;
    char lo = pattern[i];
    // A range needs an upper bound that is not "]", so in "[a-]" the "-" is a plain member.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      const char hi = pattern[i + 2];
      if (lo <= c && c <= hi) hit = true;
      i += 3;
    } else {
      if (lo == c) hit = true;
      ++i;
    }
  }
  // Unclosed set: `next` and `matched` are left unchanged and the caller treats "[" as a literal.
  if (i >= pattern.size()) return false;
  next = i + 1;
  matched = hit != negate;
  return true;
}

// Empty pattern lists match nothing, and either list matching is enough.
bool entry_matches(const config::GrantEntry& entry, config::Context origin_class,
                   std::string_view window_label, std::string_view webview_label) {
  if (entry.context != config::Context::Local || origin_class != config::Context::Local)
    return false;
  for (const auto& p : entry.window_patterns)
    if (label_matches(p, window_label)) return true;
  for (const auto& p : entry.webview_patterns)
    if (label_matches(p, webview_label)) return true;
  return false;
}

}  // namespace

// Wildcard matching that keeps only the last "*" as a backtrack point. For "m*n" against "maxin",
// the "*" first takes nothing, fails at "a", and is retried, each time taking one more character,
// until "n" meets the final "n".
bool label_matches(std::string_view pattern, std::string_view label) {
  size_t p = 0, l = 0;
  // star_p stays npos until a "*" is seen; without one, the first mismatch fails.
  size_t star_p = std::string_view::npos, star_l = 0;
  while (l < label.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        // The "*" first takes no characters; star_l records where in the label it began.
        star_p = p++;
        star_l = l;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++l;
        continue;
      }
      // A closed set that does not match falls through to the mismatch step, as does an unclosed
      // "[" against any character other than "[".
      if (pc == '[') {
        size_t next = 0;
        bool matched = false;
        if (match_set(pattern, p, label[l], next, matched)) {
          if (matched) {
            p = next;
            ++l;
            continue;
          }
        } else if (label[l] == '[') {
          ++p;
          ++l;
          continue;
        }
      } else if (pc == label[l]) {
        ++p;
        ++l;
        continue;
      }
    }
    // Mismatch: let the last "*" take one more character, or fail.
    if (star_p == std::string_view::npos) return false;
    p = star_p + 1;
    l = ++star_l;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Lowercases the asset host once, so classify only needs to lowercase the incoming host. If the
// asset origin does not parse, every origin is Remote.
OriginRules::OriginRules(const std::string& asset_origin, std::vector<std::string> own_schemes)
    : asset_(parse_url(asset_origin)), own_schemes_(std::move(own_schemes)) {
  if (asset_)
    for (auto& c : asset_->host)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

config::Context OriginRules::classify(std::string_view origin) const {
  if (!asset_) return config::Context::Remote;
  auto url = parse_url(origin);
  if (!url || url->scheme != asset_->scheme || url->port != asset_->port)
    return config::Context::Remote;
  std::string host = url->host;  // hosts compare without case, also under a custom scheme
  for (auto& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The presence of an authority must agree too, so a URL with no authority does not pass for the
  // asset origin.
  if (host == asset_->host && url->has_authority == asset_->has_authority)
    return config::Context::Local;
  // "<scheme>.localhost": the host's other schemes as the web view addresses them. Only the
  // reserved loopback name counts, so that a public host that happens to begin with the same
  // label stays remote.
  for (const auto& scheme : own_schemes_)
    if (!scheme.empty() && host == scheme + ".localhost") return config::Context::Local;
  return config::Context::Remote;
}

// Returned pointers point into `grants.allowed`, so they are valid only while that set lives
// unchanged. A name with no allowed entries is refused, even when no denied entry exists.
std::optional<std::vector<const config::GrantEntry*>> check_grants(
    const config::GrantSet& grants, const std::string& name, config::Context origin_class,
    std::string_view window_label, std::string_view webview_label) {
  if (auto denied = grants.denied.find(name); denied != grants.denied.end()) {
    for (const auto& entry : denied->second)
      if (entry_matches(entry, origin_class, window_label, webview_label)) return std::nullopt;
  }
  auto allowed = grants.allowed.find(name);
  if (allowed == grants.allowed.end()) return std::nullopt;
  std::vector<const config::GrantEntry*> matched;
  for (const auto& entry : allowed->second)
    if (entry_matches(entry, origin_class, window_label, webview_label)) matched.push_back(&entry);
  if (matched.empty()) return std::nullopt;
  return matched;
}

}  // namespace kzv::bridge
