/*
 * Text-only Linux path operations built on one splitter, components, which drops empty pieces.
 * normalize resolves "." and ".." over those pieces, join concatenates its parts and then
 * normalises, basename and extname share file_name, and dirname drops the last component. push
 * joins a folder and a path without normalising. Because components drops the leading "/", every
 * caller that must keep the root tracks absoluteness separately.
 */
#include "host/services/path/path_arith.h"

namespace kzv::path {
namespace {

// Empty pieces are dropped, e.g. "/a//b/" gives {"a", "b"} and "/" gives nothing.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find(kSep, i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The file name as the last component after "." components are dropped; nothing for "..",
// a root or an empty path.
std::optional<std::string_view> file_name(std::string_view path) {
  auto parts = components(path);
  while (!parts.empty() && parts.back() == ".") parts.pop_back();
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return parts.back();
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == kSep; }

std::string normalize(std::string_view path) {
  const bool absolute = is_absolute(path);
  std::vector<std::string_view> kept;
  for (auto c : components(path)) {
    if (c == ".") continue;
    if (c == "..") {
      // ".." removes a real component; with nothing to remove, a relative path keeps it ("../../x"
      // stays) and an absolute one drops it, since nothing lies above the root.
      if (!kept.empty() && kept.back() != "..") kept.pop_back();
      else if (!absolute) kept.push_back(c);
      continue;
    }
    kept.push_back(c);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += kSep;
    out += kept[i];
  }
  // "" and "a/.." both give "."; "/" stays "/" because out starts with the root.
  return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string combined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    // An absolute part restarts the result; empty parts are skipped, so {"", ""} leaves "" and
    // normalises to ".".
    if (is_absolute(p)) combined = p;
    else if (combined.empty()) combined = p;
    else combined += kSep + p;
  }
  return normalize(combined);
}

std::string push(const std::string& folder, const std::string& path) {
  // No normalising happens here, so "a/../b" is kept as written; an empty path returns the folder
  // unchanged.
  if (path.empty()) return folder;
  if (is_absolute(path) || folder.empty()) return path;
  if (folder.back() == kSep) return folder + path;
  return folder + kSep + path;
}

Result<std::string> basename(std::string_view path, const std::optional<std::string>& ext) {
  auto name = file_name(path);
  if (!name) return err("path does not have a basename");
  std::string out(*name);
  // The suffix is cut once: "liste.tsv.tsv" with ".tsv" gives "liste.tsv". An ext equal to the
  // whole name leaves "".
  if (ext && !ext->empty() && out.size() >= ext->size() &&
      out.compare(out.size() - ext->size(), ext->size(), *ext) == 0)
    out.erase(out.size() - ext->size());
  return out;
}

Result<std::string> dirname(std::string_view path) {
  const bool absolute = is_absolute(path);
  auto parts = components(path);
  while (!parts.empty() && parts.back() == ".") parts.pop_back();
  // A trailing "/" adds no component, so "a/b/" gives "a"; "/in" gives "/", and "" or "/" is an
  // error.
  if (parts.empty()) return err("path does not have a parent");
  parts.pop_back();
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += kSep;
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

Result<std::string> extname(std::string_view path) {
  auto name = file_name(path);
  if (!name) return err("path does not have an extension");
  size_t dot = name->rfind('.');
  // dot == 0 rejects a leading-dot name such as ".bashrc"; only the last component is searched, so
  // "/in.d/README" has no extension.
  if (dot == std::string_view::npos || dot == 0) return err("path does not have an extension");
  return std::string(name->substr(dot + 1));
}

}  // namespace kzv::path
