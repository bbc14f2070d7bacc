/*
 * Turns "sqlite:" addresses into paths, joins relative paths onto a directory, and turns a
 * connection string into a percent-decoded file name. The three functions are independent and keep
 * no state.
 */
#include "host/services/sql/address.h"

#include "host/util/percent.h"

namespace kzv::sql {

Result<std::string> address_path(std::string_view address) {
  const size_t colon = address.find(':');
  // The scheme is compared case-sensitively and only up to the first colon, so "sqlite:a:b" gives
  // "a:b" and "SQLITE:x.db" fails.
  if (colon == std::string_view::npos || address.substr(0, colon) != "sqlite") {
    return err("invalid connection url: " + std::string(address));
  }
  return std::string(address.substr(colon + 1));
}

std::string join_path(std::string_view dir, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string joined(dir);
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += path;
  return joined;
}

std::string database_file(std::string_view connection_string) {
  std::string_view rest = connection_string;
  constexpr std::string_view prefix = "sqlite:";
  // The prefix is cut only when present; text without it is used whole and raises no error.
  if (rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());
  // Without a "?", find answers npos and substr keeps all of the rest.
  rest = rest.substr(0, rest.find('?'));
  return percent_decode(rest);
}

}  // namespace kzv::sql
