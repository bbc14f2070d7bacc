/*
 * Implements the toolkit-free rules of the file dialogs by splitting a path into components and
 * joining them again, so doubled "/" and "." parts vanish before any folder test. start_location
 * is the core rule; save_start_location adds the last chosen folder and a fallback on top of it,
 * and folder_of_choice yields the folder a caller later passes back as that last folder. The
 * filter, extension and mnemonic helpers work on strings alone, and the file system is reached
 * only through the caller's is_folder callback.
 */
#include "host/platform/gtk/dialog_rules.h"

namespace kzv::platform::gtk {

namespace {

// Drops empty and "." parts, so "/home/ed//./docs/" gives home, ed, docs; ".." is kept as it
// stands. The views point into the caller's string, which must outlive the result.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Joins the first `count` parts; absolute with count 0 gives "/", which is how the root survives,
// while relative with count 0 gives "".
std::string join(bool absolute, const std::vector<std::string_view>& parts, size_t count) {
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

StartLocation start_location(std::string_view default_path,
                             const std::function<bool(const std::string&)>& is_folder) {
  StartLocation where;
  if (default_path.empty()) return where;
  bool absolute = default_path.front() == '/';
  auto parts = components(default_path);
  std::string whole = join(absolute, parts, parts.size());
  // Only an absolute path is ever passed to is_folder; a relative one cannot name a start folder.
  if (absolute && is_folder(whole)) {
    where.folder = whole;
    return where;
  }
  // parts is empty for "/" when is_folder denies it, or for a relative path such as "./"; the
  // latter yields neither folder nor name.
  if (default_path.back() == '/' || parts.empty()) {
    if (absolute) where.folder = whole;
    return where;
  }
  where.name = std::string(parts.back());
  // For "/liste.kzv" parts is {liste.kzv}, and join(true, parts, 0) gives "/" as the folder.
  if (absolute) where.folder = join(true, parts, parts.size() - 1);
  return where;
}

StartLocation save_start_location(const std::optional<std::string>& default_path,
                                  const std::function<bool(const std::string&)>& is_folder,
                                  const std::optional<std::string>& last_folder,
                                  const std::string& fallback) {
  StartLocation where = start_location(default_path.value_or(""), is_folder);
  // The last folder is checked again because it may have gone since; the fallback is taken without
  // a check.
  if (!where.folder) where.folder = last_folder && is_folder(*last_folder) ? *last_folder : fallback;
  return where;
}

std::string save_fallback_folder(const std::optional<std::string>& documents,
                                 const std::string& home,
                                 const std::function<bool(const std::string&)>& is_folder) {
  if (documents && !documents->empty() && is_folder(*documents)) return *documents;
  return home;
}

std::string folder_of_choice(std::string_view chosen, bool chose_folder) {
  bool absolute = !chosen.empty() && chosen.front() == '/';
  auto parts = components(chosen);
  // With a file chosen, the last part is dropped: "/srv//listen/./a.kzv" gives srv, listen, a.kzv
  // and joins two parts to "/srv/listen". Empty parts keep the full count, so "/" stays "/".
  return join(absolute, parts, chose_folder || parts.empty() ? parts.size() : parts.size() - 1);
}

std::vector<OfferedFilter> offered_filters(const std::vector<FileFilter>& filters) {
  std::vector<OfferedFilter> offered;
  for (const FileFilter& f : filters) {
    OfferedFilter o{f.name, {}};
    // A filter without extensions still gets an entry, with no patterns; "All Files" is added only
    // when no filter is given.
    for (const std::string& ext : f.extensions) o.patterns.push_back("*." + ext);
    offered.push_back(std::move(o));
  }
  // "*", not "*.*": a GTK pattern matches the name literally, so "*.*" would hide every file
  // whose name has no dot.
  if (offered.empty()) offered.push_back({"All Files", {"*"}});
  return offered;
}

std::string with_default_extension(const std::string& chosen,
                                   const std::vector<FileFilter>& filters) {
  // Only the first extension of the first filter counts: if that filter has none, nothing is
  // appended, even when later filters have extensions.
  if (filters.empty() || filters.front().extensions.empty()) return chosen;
  const std::string& ext = filters.front().extensions.front();
  if (ext.empty()) return chosen;
  size_t slash = chosen.rfind('/');
  // Only the last component is looked at, so "/tmp/v1.2/liste" gets ".kzv". A path ending in "/"
  // has an empty name and is returned unchanged, as is a name like ".hidden".
  std::string_view name = std::string_view(chosen).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || name.find('.') != std::string_view::npos) return chosen;
  return chosen + "." + ext;
}

std::string escape_mnemonic(std::string_view label) {
  std::string out;
  for (char c : label) {
    out += c;
    // "_a_b" becomes "__a__b", which GTK shows as "_a_b" with no mnemonic.
    if (c == '_') out += '_';
  }
  return out;
}

}  // namespace kzv::platform::gtk
