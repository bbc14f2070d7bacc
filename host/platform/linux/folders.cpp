/*
 * Maps the base-directory numbers to Linux folders. It tries an absolute XDG variable first, then
 * an entry of user-dirs.dirs for user folders, then a default below the home folder. The home
 * folder comes from $HOME or else the password database. Every helper returns nothing when there
 * is no home folder to start from, and linux_base_folder passes that on.
 */
#include "host/platform/linux/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/platform/platform.h"

namespace kzv::platform {
namespace {

// An environment variable that holds an absolute path; the XDG rules say relative values are
// to be ignored.
std::optional<std::string> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || v[0] != '/') return std::nullopt;
  return std::string(v);
}

std::optional<std::string> home_folder() {
  if (auto home = absolute_env("HOME")) return home;
  // No usable $HOME: fall back to the password database, as the shell would.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // Only an absolute pw_dir is used, matching the rule for $HOME.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::string(found->pw_dir);
  return std::nullopt;
}

std::string join(const std::string& base, const std::string& name) {
  // Avoids a double slash when `base` ends in one, as "/" does.
  if (!base.empty() && base.back() == '/') return base + name;
  return base + "/" + name;
}

// $XDG_<kind>_HOME, or the home folder joined with the default below it.
std::optional<std::string> xdg_home(const char* variable, const char* fallback) {
  if (auto v = absolute_env(variable)) return v;
  auto home = home_folder();
  if (!home) return std::nullopt;
  return join(*home, fallback);
}

std::optional<std::string> user_dir(const char* key, const char* fallback) {
  if (auto dir = xdg_user_dir(key)) return dir;
  auto home = home_folder();
  if (!home) return std::nullopt;
  return join(*home, fallback);
}

std::optional<std::string> app_folder(const char* variable, const char* fallback,
                                      const std::string& identifier) {
  auto base = xdg_home(variable, fallback);
  if (!base) return std::nullopt;
  return join(*base, identifier);
}

std::optional<std::string> executable_folder() {
  std::error_code ec;
  // /proc/self/exe links to the running program, so its parent folder is where the binary lives.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path().string();
}

// Reads one double-quoted shell word as xdg-user-dirs writes it; nothing when it is not quoted.
std::optional<std::string> unquote(std::string_view text) {
  if (text.size() < 2 || text.front() != '"') return std::nullopt;
  std::string out;
  // Text after the closing quote is ignored. A backslash takes the next character literally, so
  // "\"a\\\"b\"" reads as a"b.
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') return out;
    if (c == '\\' && i + 1 < text.size()) c = text[++i];
    out += c;
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

std::optional<std::string> xdg_user_dir(const std::string& key) {
  auto config = xdg_home("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  std::ifstream in(join(*config, "user-dirs.dirs"));
  if (!in) return std::nullopt;
  std::optional<std::string> result;
  std::string line;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest(line);
    rest.remove_prefix(start);
    // The '=' must follow the key at once, so XDG_DOWNLOAD_DIRX=... does not match
    // XDG_DOWNLOAD_DIR.
    if (rest.substr(0, key.size()) != key || rest.size() <= key.size() || rest[key.size()] != '=')
      continue;
    auto value = unquote(rest.substr(key.size() + 1));
    if (!value) continue;
    // The file allows exactly two forms: "$HOME/..." and an absolute path.
    if (value->rfind("$HOME", 0) == 0 && (value->size() == 5 || (*value)[5] == '/')) {
      auto home = home_folder();
      if (!home) continue;
      std::string tail = value->substr(5);
      while (!tail.empty() && tail.front() == '/') tail.erase(0, 1);
      while (!tail.empty() && tail.back() == '/') tail.pop_back();
      result = tail.empty() ? *home : join(*home, tail);
    } else if (!value->empty() && value->front() == '/') {
      result = *value;
    }
    // A later line for the same key wins, as it does when the shell sources the file.
  }
  return result;
}

// Data and local data share one folder, and so do app data and app local data. Logs and fonts are
// subfolders of the data folders.
std::optional<std::string> linux_base_folder(int number, const std::string& identifier) {
  switch (number) {
    case kAudio: return user_dir("XDG_MUSIC_DIR", "Music");
    case kCache: return xdg_home("XDG_CACHE_HOME", ".cache");
    case kConfig: return xdg_home("XDG_CONFIG_HOME", ".config");
    case kData:
    case kLocalData: return xdg_home("XDG_DATA_HOME", ".local/share");
    case kDocument: return user_dir("XDG_DOCUMENTS_DIR", "Documents");
    case kDownload: return user_dir("XDG_DOWNLOAD_DIR", "Downloads");
    case kPicture: return user_dir("XDG_PICTURES_DIR", "Pictures");
    case kPublic: return user_dir("XDG_PUBLICSHARE_DIR", "Public");
    case kVideo: return user_dir("XDG_VIDEOS_DIR", "Videos");
    case kResource: return executable_folder();
    case kTemp: {
      if (auto tmp = absolute_env("TMPDIR")) return tmp;
      // /tmp is used when $TMPDIR is unset or relative.
      return std::string("/tmp");
    }
    case kAppConfig: return app_folder("XDG_CONFIG_HOME", ".config", identifier);
    case kAppData:
    case kAppLocalData: return app_folder("XDG_DATA_HOME", ".local/share", identifier);
    case kAppCache: return app_folder("XDG_CACHE_HOME", ".cache", identifier);
    case kAppLog: {
      auto data = app_folder("XDG_DATA_HOME", ".local/share", identifier);
      if (!data) return std::nullopt;
      return join(*data, "logs");
    }
    case kDesktop: return user_dir("XDG_DESKTOP_DIR", "Desktop");
    case kExecutable: return xdg_home("XDG_BIN_HOME", ".local/bin");
    case kFont: {
      auto data = xdg_home("XDG_DATA_HOME", ".local/share");
      if (!data) return std::nullopt;
      return join(*data, "fonts");
    }
    case kHome: return home_folder();
    // The runtime folder has no default, so it is nothing without an absolute $XDG_RUNTIME_DIR.
    case kRuntime: return absolute_env("XDG_RUNTIME_DIR");
    case kTemplate: return user_dir("XDG_TEMPLATES_DIR", "Templates");
    // Numbers with no case, such as 0 and 24 in the tests, name no folder.
    default: return std::nullopt;
  }
}

}  // namespace kzv::platform
