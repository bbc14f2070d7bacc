// The user's folders on Linux, from the XDG base directories and the XDG user directories.
#pragma once

#include <optional>
#include <string>

namespace kzv::platform {

// The folder of a base-directory number (a BaseDirectory of host/platform/platform.h) for the
// application `identifier`; nothing when the number names no folder on this system (22 without
// $XDG_RUNTIME_DIR, or no home folder to start from).
std::optional<std::string> linux_base_folder(int number, const std::string& identifier);

// One entry of $XDG_CONFIG_HOME/user-dirs.dirs (`key` as "XDG_DOWNLOAD_DIR") with $HOME
// expanded; nothing when the file or the entry is missing or the entry is no absolute path.
std::optional<std::string> xdg_user_dir(const std::string& key);

}  // namespace kzv::platform
