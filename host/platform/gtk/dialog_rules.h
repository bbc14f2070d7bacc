// The rules of the file dialogs that do not depend on the toolkit: where a dialog starts, which
// filters it offers, and the default extension of a chosen name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform/platform.h"

namespace kzv::platform::gtk {

struct StartLocation {
  std::optional<std::string> folder;  // absolute folder the dialog opens in
  std::optional<std::string> name;    // proposed file name
};

// From a default path: an existing folder opens there; otherwise the parent is the folder and
// the last component the proposed name; a path ending in "/" is a folder; a bare name only
// proposes the name. Only absolute folders are used (the dialog has no current directory).
StartLocation start_location(std::string_view default_path,
                             const std::function<bool(const std::string&)>& is_folder);

// Where a save dialog starts: as start_location, and when the default path gives no absolute
// folder (a bare name, a relative path or no default path at all) in `last_folder`, the folder
// of the file last chosen in one of the program's file dialogs, while it still is a folder, and
// else in `fallback`. Never the process's working directory: that is wherever the program was
// started from, not where the editor works.
StartLocation save_start_location(const std::optional<std::string>& default_path,
                                  const std::function<bool(const std::string&)>& is_folder,
                                  const std::optional<std::string>& last_folder,
                                  const std::string& fallback);

// A save dialog's folder before any file was chosen: the documents folder when it is one, else
// the home folder.
std::string save_fallback_folder(const std::optional<std::string>& documents,
                                 const std::string& home,
                                 const std::function<bool(const std::string&)>& is_folder);

// The folder to remember of an absolute chosen path: the folder it is in, or itself when a
// folder was chosen.
std::string folder_of_choice(std::string_view chosen, bool chose_folder);

struct OfferedFilter {
  std::string name;
  std::vector<std::string> patterns;
};

// One entry per filter with "*.<ext>" per extension; "All Files" with "*" when none is given.
std::vector<OfferedFilter> offered_filters(const std::vector<FileFilter>& filters);

// The chosen path with ".<ext>" appended, ext being the first extension of the first filter,
// when the chosen file name has no extension of its own.
std::string with_default_extension(const std::string& chosen,
                                   const std::vector<FileFilter>& filters);

// A label safe to show on a button whose "_" marks a mnemonic: every "_" doubled.
std::string escape_mnemonic(std::string_view label);

}  // namespace kzv::platform::gtk
