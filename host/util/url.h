// A small parser for absolute URLs in the manner of the WHATWG URL standard: enough to compare
// origins, to classify a caller's origin and to turn a file URL into a local path. It does no
// IDNA mapping and keeps IPv4 hosts as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kzv {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username, password;
  std::string host;    // lower case for special schemes; empty when there is none
  bool has_authority = false;        // "//" followed the scheme
  std::optional<uint16_t> port;      // absent when not given or the scheme's default
  std::string path;                  // as serialised: "/a/b" or an opaque path ("x@y" of mailto)
  std::vector<std::string> segments; // path segments, still percent-encoded; empty when opaque
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool special() const;
  // "scheme://host[:port]" for http(s), ws(s) and ftp; "null" otherwise (as the standard says).
  std::string origin() const;
  // The host with ":port" when a port is set.
  std::string host_port() const;
  // The whole URL, serialised.
  std::string href() const;
};

// Parses an absolute URL; nothing when the text is not one.
std::optional<Url> parse_url(std::string_view text);

// The default port of a special scheme, or nothing.
std::optional<uint16_t> default_port(std::string_view scheme);

}  // namespace kzv
