// The real spelling of a path that may not exist yet: the canonical form of its longest existing
// leading part with the remaining components appended.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kzv::fs {

// One path component; `live` marks pattern text whose wildcards count (grant entries), as
// opposed to a literal name.
struct Component {
  std::string text;
  bool live = false;
};

struct CanonicalSplit {
  std::string prefix;            // absolute, canonical, existing; "/" at the least
  std::vector<Component> rest;   // the components from the first one that does not exist
};

// Walks the path one component at a time from the root (a relative path from the working
// folder), following every symbolic link on the way, so no link inside the path (a dangling one
// at the end included) can point a not-yet-existing name somewhere else. Nothing when a
// component's attributes cannot be read for another reason than its absence, a link cannot be
// read, or links nest too deep.
std::optional<CanonicalSplit> canonical_split(bool absolute, std::vector<Component> components);
std::optional<CanonicalSplit> canonical_split(std::string_view path);

// The path to compare with the patterns: canonical_split joined back with "/". Nothing, so that
// no pattern matches it, when it cannot be made, when the path is empty or holds a NUL, or when
// a ".." is left among the components that do not exist.
std::optional<std::string> path_for_matching(std::string_view path);

// The path's components re-joined by "/": repeated separators, "." components and a trailing
// separator dropped.
std::string rejoin_components(std::string_view path);

// The components of a path ("" and "." dropped); `absolute` tells whether it began with "/".
std::vector<std::string> split_components(std::string_view path, bool* absolute = nullptr);

}  // namespace kzv::fs
