/*
 * Builds the program's fixed configuration. parse_semver checks and splits a strict semantic
 * version string. build_app_context fills in the configuration, the single window record, the
 * package details, the grants and the default icon around an asset table that the caller owns.
 * Three parses run during the build: the development server address, the version and every grant
 * window pattern. The first one that fails throws BuildError, so a bad constant stops start-up
 * instead of yielding a half-filled context.
 */
#include "config/app_context.h"

#include <charconv>

#include "config/icon.h"
#include "host/util/glob.h"
#include "host/util/url.h"

#ifndef KZV_IDENTIFIER
#error "KZV_IDENTIFIER must name the application identifier"
#endif

namespace kzv::config {
namespace {

constexpr const char* kProductName = "VeltraneDB Kelvaro";
constexpr const char* kVersion = "1.0.0";
constexpr const char* kDevUrl = "http://localhost:1420/";

// Empty input counts as not digits, so an empty numeric part such as the middle of "1..0" fails in
// parse_number.
bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One numeric part: digits only, no leading zero unless it is "0".
bool parse_number(std::string_view s, uint64_t& out) {
  // "0" passes, while "00" and "01" fail on the leading zero. "-1" fails the digit check, so
  // from_chars never sees a sign.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // from_chars reports overflow as an error: "18446744073709551615" fits in uint64_t, but
  // "18446744073709551616" gives result_out_of_range and is rejected.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; with `numeric_rule`, an all-digit
// identifier may not have a leading zero (pre-release identifiers).
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    // With no dot left, the rest of the string is the last identifier; otherwise the identifier
    // runs up to the next dot.
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    // Rejects leading, trailing or doubled dots and an empty whole string, so "1.0.0-" and "a..b"
    // both fail.
    if (id.empty()) return false;
    for (char c : id) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                c == '-';
      if (!ok) return false;
    }
    // Only all-digit identifiers get the leading-zero rule; "01a" passes because it is not all
    // digits.
    if (numeric_rule && is_digits(id) && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

// The first '+' is cut off before the first '-' is looked for. So in "1.2.3+a-b" the dash stays in
// build "a-b", and "1.2.3-rc-1+001" gives pre "rc-1" and build "001".
Result<SemVer> parse_semver(std::string_view text) {
  // Every failure reports the whole input text, not the part that failed.
  auto fail = [&] { return err("invalid version: \"" + std::string(text) + "\""); };
  SemVer v;
  std::string_view core = text;
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return fail();
    core = core.substr(0, plus);
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return fail();
    core = core.substr(0, dash);
  }
  size_t d1 = core.find('.');
  size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return fail();
  if (!parse_number(core.substr(0, d1), v.major) ||
      !parse_number(core.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(core.substr(d2 + 1), v.patch))
    return fail();
  return v;
}

AppContext build_app_context(const AssetTable& assets) {
  AppContext ctx;
  Config& c = ctx.config;
  c.product_name = kProductName;
  c.main_binary_name = "kzv";
  c.version = kVersion;
  c.identifier = KZV_IDENTIFIER;

  WindowRecord window;  // every field at its default except the frame
  window.label = "main";
  window.url = "index.html";
  window.title = kProductName;
  window.decorations = false;
  c.windows.push_back(std::move(window));

  std::optional<Url> dev = parse_url(kDevUrl);
  if (!dev) throw BuildError{std::string("invalid development server address: ") + kDevUrl};
  // The stored value is the parsed URL's href, not the constant's text.
  c.dev_url = dev->href();
  c.frontend_dist = "../build";

  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};

  // Only the address is kept; the caller keeps ownership, and the table must outlive the context.
  ctx.assets = &assets;

  Result<SemVer> version = parse_semver(kVersion);
  if (!version) throw BuildError{version.error()};
  ctx.package.name = kProductName;
  ctx.package.version = *version;
  ctx.package.authors = "you";
  ctx.package.description = "A desktop tool for the editors of VeltraneDB";
  ctx.package.crate_name = "kzv";

  ctx.grants = build_grant_set();
  // Compiles every window pattern of both the allowed and the denied grants only to check it. The
  // compiled pattern is dropped, so a bad pattern stops start-up with the command name in the
  // message.
  for (const auto* commands : {&ctx.grants.allowed, &ctx.grants.denied})
    for (const auto& [name, entries] : *commands)
      for (const GrantEntry& entry : entries)
        for (const std::string& pattern : entry.window_patterns)
          if (auto compiled = glob::Pattern::compile(pattern); !compiled)
            throw BuildError{"window pattern of " + name + ": " + compiled.error()};

  // The icon holds a pointer to the pixels returned by default_icon_rgba, not a copy of them.
  const IconPixels& icon = default_icon_rgba();
  ctx.default_icon = Icon{kIconSide, kIconSide, icon.data(), icon.size()};
  return ctx;
}

}  // namespace kzv::config
