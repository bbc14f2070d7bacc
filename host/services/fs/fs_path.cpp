#include "host/services/fs/fs_path.h"

#include <cctype>

#include "host/core/args.h"
#include "host/util/percent.h"

namespace kzv::fs {

namespace {

bool has_parent_component(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Result<FsPath> parse_fs_path(std::string_view text) {
  if (auto url = parse_url(text); url && url->scheme.size() > 1) return FsPath{std::move(*url), {}};
  if (has_parent_component(text)) return err(std::string(kTraversalRefusal));
  return FsPath{std::nullopt, std::string(text)};
}

std::string invalid_path_value(std::string_view text, std::string_view refusal) {
  return "invalid value: " + describe_json(json(std::string(text))) + ", expected " +
         std::string(refusal);
}

Result<std::string> to_local_path(const FsPath& path) {
  if (!path.url) return path.plain;
  const Url& url = *path.url;
  auto invalid = [] { return err("URL is not a valid path"); };
  std::string host = url.host;
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Linux has no network shares, so a file URL with a real host names no local file either.
  if (!host.empty() && host != "localhost") return invalid();
  if (url.opaque_path || url.segments.empty()) return invalid();
  std::string local;
  for (const auto& segment : url.segments) {
    std::string name = percent_decode(segment);
    if (!is_utf8(name)) return invalid();
    // A decoded "/" would split one segment into several components (and could bring back a
    // ".." that URL parsing already removed); a NUL would cut the path short. No file name on
    // this system holds either.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
      return invalid();
    local += '/';
    local += name;
  }
  return local;
}

std::string join_base(const std::string& directory, const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  if (!directory.empty() && directory.back() == '/') return directory + path;
  return directory + "/" + path;
}

}  // namespace kzv::fs
