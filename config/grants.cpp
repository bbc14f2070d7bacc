// The fixed grant set of the window "main": the commands its page may call, the file scopes of
// the five settings commands and the global scopes of the file-access and opener services.
#include "config/grants.h"

#include <initializer_list>
#include <string_view>

namespace kzv::config {
namespace {

struct ServiceCommands {
  std::string_view service;
  std::initializer_list<std::string_view> commands;
};

// Every command the main window's page is granted, by service.
const ServiceCommands kAllowed[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "host_version",
      "version"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs",
     {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "remove", "write", "write_file", "write_text_file",
      // Two names of the service's default set; they name no command and open no path.
      "scope-app-index", "scope-app-recursive"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"sql", {"close", "execute", "load", "select"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
      "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
      "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
      "is_visible", "minimize", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "start_dragging", "theme", "title", "toggle_maximize"}},
    // The credential service keeps the content server's API key in the user's key store.
    {"credentials", {"get", "set", "delete"}},
};

// The file-access commands that reach the settings files and the local database, each with its
// own scope number.
struct ScopedCommand {
  std::string_view command;
  uint64_t scope;
};
const ScopedCommand kScopedFs[] = {
    {"exists", 1}, {"write_text_file", 2}, {"mkdir", 3}, {"read_text_file", 4}, {"remove", 5},
};

const std::string_view kSettingsPaths[] = {
    "$APPCONFIG", "$APPCONFIG/config.yaml", "$APPCONFIG/.auth.yaml",
    "$APPDATA",   "$APPDATA/db",            "$APPDATA/kelvaro.db",
};

const std::string_view kOpenerUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

GrantEntry main_window_entry(std::optional<uint64_t> scope) {
  GrantEntry entry;
  entry.context = Context::Local;
  entry.window_patterns = {"main"};
  entry.scope = scope;
  return entry;
}

std::optional<uint64_t> scope_of(std::string_view service, std::string_view command) {
  if (service != "fs") return std::nullopt;
  for (const auto& scoped : kScopedFs)
    if (scoped.command == command) return scoped.scope;
  return std::nullopt;
}

}  // namespace

GrantSet build_grant_set() {
  GrantSet set;
  for (const auto& group : kAllowed) {
    for (auto command : group.commands) {
      std::string name = "plugin:";
      name.append(group.service).append("|").append(command);
      set.allowed[name].push_back(main_window_entry(scope_of(group.service, command)));
    }
  }

  Scope settings;
  for (auto path : kSettingsPaths) settings.allow.push_back(ScopeEntry{std::string(path), {}});
  for (const auto& scoped : kScopedFs) set.command_scopes[scoped.scope] = settings;

  set.global_scopes["fs"] = Scope{};
  Scope opener;
  for (auto url : kOpenerUrls) opener.allow.push_back(ScopeEntry{{}, std::string(url)});
  set.global_scopes["opener"] = opener;
  return set;
}

}  // namespace kzv::config
