// The program's fixed configuration, built once at start-up on the configuration thread and
// read-only afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets.h"
#include "config/grants.h"
#include "host/util/result.h"

namespace kzv::config {

struct WindowRecord {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // app path of the start page
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;  // inner size, logical pixels
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  std::string title;
  bool fullscreen = false, focus = true, focusable = true, transparent = false, maximized = false;
  bool visible = true, decorations = false, always_on_bottom = false, always_on_top = false;
  bool visible_on_all_workspaces = false, content_protected = false, skip_taskbar = false;
  bool shadow = true, incognito = false, zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false, use_https_scheme = false, javascript_disabled = false;
  std::optional<std::string> additional_browser_args, proxy_url, data_directory;
};

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct SecuritySettings {
  std::optional<std::string> csp;      // none
  std::optional<std::string> dev_csp;  // none
  bool freeze_prototype = false;
  // the plain bridge pattern, no isolation layer
};

struct Config {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<WindowRecord> windows;
  SecuritySettings security;
  std::string dev_url;       // development server address (stored only)
  std::string frontend_dist; // front-end directory, relative to the host's source folder
  std::vector<std::string> bundle_icons;
};

struct Icon {
  uint32_t width = 32, height = 32;
  const uint8_t* rgba = nullptr;  // width * height * 4 bytes
  size_t size = 0;
};

struct AppContext {
  Config config;
  PackageInfo package;
  Icon default_icon;
  GrantSet grants;
  const AssetTable* assets = nullptr;
};

// What building the context throws when one of its three parses fails.
struct BuildError {
  std::string text;
};

// Builds the whole context around the given asset table; throws BuildError.
AppContext build_app_context(const AssetTable& assets);
// The same around stored_assets(); defined with the stored front end in kzv_asset_data, which
// only the programs link.
AppContext build_app_context();  // throws BuildError

// A semantic version "major.minor.patch[-pre][+build]": numbers without leading zeros,
// dot-separated identifiers of [0-9A-Za-z-], numeric pre-release identifiers without leading
// zeros.
Result<SemVer> parse_semver(std::string_view text);

}  // namespace kzv::config
