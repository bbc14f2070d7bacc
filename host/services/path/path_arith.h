// Path arithmetic on Linux paths, done on the text alone: nothing here touches the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/util/result.h"

namespace kzv::path {

inline constexpr char kSep = '/';
inline constexpr char kDelimiter = ':';

bool is_absolute(std::string_view path);

// Lexical normalisation: the root is kept, "." and empty components are dropped, ".." removes
// the component before it (at the root it is dropped; at the start of a relative path it stays);
// the components are joined with "/". Nothing left gives ".".
std::string normalize(std::string_view path);

// The parts as path components in order, a part that is absolute replacing everything before
// it, then normalised.
std::string join(const std::vector<std::string>& parts);

// The last component; "path does not have a basename" for a root, "", "." or a path ending in
// "..". With `ext`, a matching ending is cut off once.
Result<std::string> basename(std::string_view path, const std::optional<std::string>& ext);

// The path without its last component; "path does not have a parent" for a root or "".
Result<std::string> dirname(std::string_view path);

// The text after the last "." of the last component; a leading dot does not count.
// "path does not have an extension" when there is none.
Result<std::string> extname(std::string_view path);

// The folder with `path` added as with join: an absolute `path` replaces it.
std::string push(const std::string& folder, const std::string& path);

}  // namespace kzv::path
