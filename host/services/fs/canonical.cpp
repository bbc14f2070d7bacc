/*
 * Resolves a path one component at a time against the file system, pushing link targets in front
 * of the components still to walk. The existing part comes out canonical and the missing tail
 * stays as written. split_components and rejoin_components work on the text alone; canonical_split
 * does the walk, and path_for_matching joins its result into one text for pattern matching.
 */
#include "host/services/fs/canonical.h"

#include <deque>

#include "host/platform/os.h"

namespace kzv::fs {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on nested links

void pop_last(std::string& folder) {
  const auto slash = folder.rfind('/');
  // Drops the last component: "/a/b" becomes "/a" and "/a" becomes "" (the root), and the root
  // stays the root.
  folder.erase(slash == std::string::npos ? 0 : slash);
}

}  // namespace

std::vector<std::string> split_components(std::string_view path, bool* absolute) {
  if (absolute) *absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> out;
  size_t start = 0;
  // The <= bound lets the text after the last slash be read: "/a//./b/" gives a and b, absolute.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

std::string rejoin_components(std::string_view path) {
  bool absolute = false;
  auto parts = split_components(path, &absolute);
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  // An empty result, from "" or "./", becomes "."; "/" stays "/".
  if (out.empty()) out.push_back('.');
  return out;
}

std::optional<CanonicalSplit> canonical_split(bool absolute, std::vector<Component> components) {
  // `folder` is always a canonical existing folder, without its trailing "/" ("" for the root).
  std::string folder;
  if (!absolute) {
    auto cwd = os::working_folder();
    if (!cwd) return std::nullopt;
    auto split = canonical_split(*cwd);
    // The working folder must exist in full; otherwise there is no base to start from.
    if (!split || !split->rest.empty()) return std::nullopt;
    folder = split->prefix == "/" ? "" : split->prefix;
  }
  std::deque<Component> queue(components.begin(), components.end());
  int links = 0;
  CanonicalSplit out;
  while (!queue.empty()) {
    Component c = std::move(queue.front());
    queue.pop_front();
    if (c.text.empty() || c.text == ".") continue;
    if (c.text == "..") {
      pop_last(folder);
      continue;
    }
    const std::string candidate = folder + "/" + c.text;
    const os::FileStatus status = os::file_status(candidate, false);
    if (status.error != 0) {
      // Only absence ends the walk normally. The missing name and everything still queued,
      // including parts from links, go to rest unresolved.
      if (!os::names_nothing(status.error)) return std::nullopt;
      out.rest.push_back(std::move(c));
      out.rest.insert(out.rest.end(), std::make_move_iterator(queue.begin()),
                      std::make_move_iterator(queue.end()));
      break;
    }
    if (status.kind == os::FileKind::Link) {
      if (++links > kMaxLinks) return std::nullopt;
      auto target = os::read_link(candidate);
      if (!target || target->empty()) return std::nullopt;
      bool target_absolute = false;
      auto parts = split_components(*target, &target_absolute);
      if (target_absolute) folder.clear();
      // Pushed back to front so the target's components come out in their order. A relative target
      // resolves from the link's folder: with folder "/a" and target "../c", ".." and "c" lead to
      // "/c".
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) queue.push_front({*it, false});
      continue;
    }
    folder = candidate;
  }
  out.prefix = folder.empty() ? "/" : folder;
  return out;
}

std::optional<CanonicalSplit> canonical_split(std::string_view path) {
  bool absolute = false;
  auto parts = split_components(path, &absolute);
  std::vector<Component> components;
  components.reserve(parts.size());
  for (auto& p : parts) components.push_back({std::move(p), false});
  return canonical_split(absolute, std::move(components));
}

std::optional<std::string> path_for_matching(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  auto split = canonical_split(path);
  if (!split) return std::nullopt;
  std::string out = split->prefix;
  for (const auto& c : split->rest) {
    // Below a missing name a ".." cannot be resolved; taken as written it would match a pattern
    // of the folder that it leaves.
    if (c.text == "..") return std::nullopt;
    // The prefix "/" already ends in a slash. Prefix "/tmp" with rest new, f gives "/tmp/new/f".
    if (out.back() != '/') out += '/';
    out += c.text;
  }
  return out;
}

}  // namespace kzv::fs
