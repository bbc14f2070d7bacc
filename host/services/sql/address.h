// Database addresses: "sqlite:" followed by a path, relative paths taken inside the application
// configuration directory.
#pragma once

#include <string>
#include <string_view>

#include "host/util/result.h"

namespace kzv::sql {

// The path part of an address, or "invalid connection url: <address>" when the text before the
// first ":" is not "sqlite".
Result<std::string> address_path(std::string_view address);

// Joins like a path push: an absolute `path` replaces `dir`, a relative one goes inside it.
std::string join_path(std::string_view dir, std::string_view path);

// The file a connection string names: after "sqlite:", the text up to the first "?",
// percent-decoded. What follows a "?" is not used.
std::string database_file(std::string_view connection_string);

}  // namespace kzv::sql
