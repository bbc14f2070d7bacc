// The path argument of the file-access commands: a URL or a plain path, its refusal of "..", the
// URL's local path and the join with a base directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/util/result.h"
#include "host/util/url.h"

namespace kzv::fs {

// The refusal of a plain path with a ".." component. Sent as the `path` argument it travels
// inside the bridge's invalid-argument text; sent in the `path` header it is the whole error.
inline constexpr std::string_view kTraversalRefusal =
    "unsafe path: cannot traverse directory, rewrite the path without the use of `../`";

// What the page sent as a path: a URL (kept parsed) or a plain path text.
struct FsPath {
  std::optional<Url> url;
  std::string plain;
};

// A text that parses as an absolute URL with a scheme longer than one letter is a URL (so a
// drive path such as C:\x stays a plain path); anything else is a plain path, refused with
// kTraversalRefusal when one of its components is exactly "..".
Result<FsPath> parse_fs_path(std::string_view text);

// The reason of the bridge's invalid-argument text for a refused path argument:
// `invalid value: string "<text>", expected <refusal>`.
std::string invalid_path_value(std::string_view text, std::string_view refusal);

// The local path of an argument; a URL that names no local file fails with
// "URL is not a valid path".
Result<std::string> to_local_path(const FsPath& path);

// Appends `path` to a base directory: a relative path is taken inside it, an absolute one
// replaces it.
std::string join_base(const std::string& directory, const std::string& path);

}  // namespace kzv::fs
