/*
 * Parses absolute URLs step by step: trims the text, reads the scheme, cuts off the fragment and
 * then the query, and splits the authority into userinfo, host and port. It then either keeps an
 * opaque path or builds segments while resolving dot segments. Whether the scheme is special
 * (http, https, ws, wss, ftp, file) decides whether backslashes separate, whether an authority is
 * required, and how hosts are checked and encoded. Each refusal returns nothing rather than a
 * partial Url, and the Url methods serialise the stored parts without parsing again.
 */
#include "host/util/url.h"

#include <algorithm>
#include <cctype>

#include "host/util/percent.h"

namespace kzv {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Only A-Z are mapped; every other byte, including UTF-8 bytes, stays as it is.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = lower(c);
  return out;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Appends `c`, percent-encoded when it is a control, non-ASCII or in `extra`.
void append_encoded(std::string& out, char c, std::string_view extra) {
  const auto b = static_cast<unsigned char>(c);
  // Space and below, DEL and every byte from 0x80 are always escaped, one byte at a time, so "ö"
  // becomes "%C3%B6"; `extra` adds the characters of each part's encode set.
  if (b < 0x21 || b > 0x7E || extra.find(c) != std::string_view::npos) {
    static const char hex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  } else {
    out.push_back(c);
  }
}

std::string encode_set(std::string_view s, std::string_view extra) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) append_encoded(out, c, extra);
  return out;
}

// Dot segments are recognised in encoded form too, without regard to case: "%2E", ".%2e" and
// "%2e%2E" count the same as "." or "..".
bool is_single_dot(std::string_view s) { return s == "." || lowered(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  const auto l = lowered(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Host code points that no host may contain.
bool forbidden_host_char(char c, bool special) {
  // The explicit length 17 is needed because the literal begins with a NUL, where a plain
  // construction from a C string would stop.
  static constexpr std::string_view kForbidden = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);
  if (kForbidden.find(c) != std::string_view::npos) return true;
  if (special) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '%') return true;
  }
  return false;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  // A bracketed host is accepted when its inner text holds only hex digits, ':' and '.'; it is
  // returned lower-cased with its brackets, and the address itself is not parsed.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 3 || input.back() != ']') return std::nullopt;
    for (char c : input.substr(1, input.size() - 2))
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'))
        return std::nullopt;
    return lowered(input);
  }
  if (!special) {
    for (char c : input)
      if (forbidden_host_char(c, false)) return std::nullopt;
    return encode_set(input, "");
  }
  const std::string decoded = percent_decode(input);
  if (!is_utf8(decoded)) return std::nullopt;
  std::string host = lowered(decoded);
  if (host.empty()) return std::nullopt;
  for (char c : host)
    if (forbidden_host_char(c, true)) return std::nullopt;
  return host;
}

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::special() const { return is_special_scheme(scheme); }

std::string Url::host_port() const {
  // port is absent whenever it equals the scheme's default, so ":80" is never printed back for
  // http.
  if (!port) return host;
  return host + ":" + std::to_string(*port);
}

std::string Url::origin() const {
  if (!special() || scheme == "file") return "null";
  return scheme + "://" + host_port();
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//";
    // Userinfo is written only when one of its parts is non-empty, and the ':' only together with
    // a password.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host_port();
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines inside are dropped.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  std::string input;
  input.reserve(e - b);
  for (size_t i = b; i < e; ++i)
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') input.push_back(text[i]);

  Url url;
  size_t pos = 0;
  // The scheme must start with a letter and run through letters, digits, '+', '-' and '.' up to a
  // ':'; "C:\Daten" therefore parses with scheme "c".
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  while (pos < input.size() && (is_alpha(input[pos]) || is_digit(input[pos]) ||
                                input[pos] == '+' || input[pos] == '-' || input[pos] == '.'))
    ++pos;
  if (pos >= input.size() || input[pos] != ':') return std::nullopt;
  url.scheme = lowered(std::string_view(input).substr(0, pos));
  ++pos;
  const bool special = url.special();
  const bool file = url.scheme == "file";
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  std::string_view rest = std::string_view(input).substr(pos);
  // Fragment and query are cut off first; everything before them is authority and path.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = encode_set(rest.substr(hash + 1), "\"<>`");
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = encode_set(rest.substr(q + 1), special ? "\"#<>'" : "\"#<>");
    rest = rest.substr(0, q);
  }

  size_t i = 0;
  const bool two_slashes = rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]);
  // file is special but takes the other branches: it gets an authority here only after two
  // slashes, and below when it has none.
  if (special && !file) {
    // Special schemes always have an authority; extra slashes before it are tolerated.
    while (i < rest.size() && is_slash(rest[i])) ++i;
    url.has_authority = true;
  } else if (two_slashes) {
    i = 2;
    url.has_authority = true;
  }

  if (url.has_authority) {
    size_t end = i;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    std::string_view authority = rest.substr(i, end - i);
    i = end;
    // rfind takes the last '@', so any earlier '@' stays in the userinfo, where the encode set
    // escapes it.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      if (file) return std::nullopt;
      std::string_view userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      auto colon = userinfo.find(':');
      // Without a ':', colon is npos and substr takes the whole userinfo as the username.
      url.username = encode_set(userinfo.substr(0, colon), "\"#<>?`{}/:;=@[\\]^|");
      if (colon != std::string_view::npos)
        url.password = encode_set(userinfo.substr(colon + 1), "\"#<>?`{}/:;=@[\\]^|");
    }
    std::string_view host_text = authority;
    // A port follows the last ":" that is outside an IPv6 literal.
    size_t colon = std::string_view::npos;
    const size_t bracket = authority.rfind(']');
    // The scan runs from the end and ignores colons at or before the last ']'. This splits
    // "[::1]:8080" after the bracket, giving host "[::1]" and port 8080.
    for (size_t k = authority.size(); k-- > 0;) {
      if (authority[k] == ':' && (bracket == std::string_view::npos || k > bracket)) {
        colon = k;
        break;
      }
    }
    if (colon != std::string_view::npos) {
      if (file) return std::nullopt;
      host_text = authority.substr(0, colon);
      std::string_view port_text = authority.substr(colon + 1);
      if (!port_text.empty()) {
        uint32_t port = 0;
        for (char c : port_text) {
          if (!is_digit(c)) return std::nullopt;
          // The bound is checked after every digit, so accumulation stops long before uint32_t
          // could overflow; "99999" is refused once it passes 65535.
          port = port * 10 + static_cast<uint32_t>(c - '0');
          if (port > 65535) return std::nullopt;
        }
        // A port equal to the default, such as 443 for https, is dropped; an empty port text, as
        // in "h:", leaves no port at all.
        if (default_port(url.scheme) != port) url.port = static_cast<uint16_t>(port);
      }
    }
    // An empty host is allowed only for non-special and file URLs, and even then only without a
    // port or username.
    if (host_text.empty()) {
      if (special && !file) return std::nullopt;
      if (url.port || !url.username.empty()) return std::nullopt;
    } else {
      auto host = parse_host(host_text, special);
      if (!host) return std::nullopt;
      url.host = *host;
      if (file && url.host == "localhost") url.host.clear();
    }
  } else if (file) {
    // "file:/x" and "file:x" have an empty host and a path.
    url.has_authority = true;
  }

  std::string_view path_text = rest.substr(i);
  if (!url.has_authority && !special && (path_text.empty() || path_text[0] != '/')) {
    url.opaque_path = true;
    // Only controls and non-ASCII are encoded; an opaque path keeps blanks, as the standard does.
    for (char c : path_text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte > 0x7E) append_encoded(url.path, c, "");
      else url.path.push_back(c);
    }
    return url;
  }

  // Hierarchical path: split into segments, resolving "." and "..".
  if (!path_text.empty() && is_slash(path_text[0])) path_text.remove_prefix(1);
  if (path_text.empty() && !special) {
    url.path = rest.substr(i).empty() ? "" : "/";
    if (!url.path.empty()) url.segments.push_back("");
    return url;
  }
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < path_text.size() && !is_slash(path_text[end])) ++end;
    std::string_view seg = path_text.substr(start, end - start);
    const bool last = end >= path_text.size();
    // ".." pops the last segment unless that segment is a file URL's lone drive letter. A trailing
    // dot segment leaves an empty segment, so the path ends in "/". "/a/./b/../c/%2e%2E/d"
    // therefore goes a; a; a b; a; a c; a; a d.
    if (is_double_dot(seg)) {
      if (!url.segments.empty() &&
          !(file && url.segments.size() == 1 && is_drive_letter(url.segments[0])))
        url.segments.pop_back();
      if (last) url.segments.push_back("");
    } else if (is_single_dot(seg)) {
      if (last) url.segments.push_back("");
    } else {
      std::string encoded = encode_set(seg, "\"#<>?`{}");
      // The '|' of a leading drive letter is normalised to ':', so "C|" and "C:" give the same
      // first segment.
      if (file && url.segments.empty() && is_drive_letter(encoded)) encoded[1] = ':';
      url.segments.push_back(std::move(encoded));
    }
    if (last) break;
    start = end + 1;
  }
  // Every segment gets a leading '/', so segments [""] serialise as "/" and [a, d] as "/a/d".
  for (const auto& seg : url.segments) url.path += "/" + seg;
  return url;
}

}  // namespace kzv
