// The fs runtime scope: the paths that the user handed over while the program runs (dropped on
// the window, picked in a file dialog). One allow set and one deny set for the whole
// application, empty at start, kept in memory only and never shrunk. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/util/glob.h"

namespace kzv::fs {

class RuntimeScope {
 public:
  explicit RuntimeScope(glob::Options options = glob::platform_path_options());

  // The file itself; its wildcard characters are taken literally.
  void allow_file_in_scope(const std::string& path);
  // The folder itself and what lies in it: everything below it at any depth with `recursive`,
  // else its direct entries.
  void allow_directory_in_scope(const std::string& path, bool recursive);
  // A drop on the window: an existing regular file is allowed as that file, anything else as a
  // folder with everything below it. Runs on the main thread before the drop event reaches the
  // page, so a command sent in answer to the event already finds the paths.
  void allow_dropped_paths(const std::vector<std::string>& paths);

  void deny_file_in_scope(const std::string& path);
  void deny_directory_in_scope(const std::string& path, bool recursive);

  // `prepared` is a path as path_for_matching gives it.
  bool is_denied(const std::string& prepared) const;
  bool is_allowed(const std::string& prepared) const;

  const glob::Options& options() const { return options_; }

 private:
  struct PatternSet {
    mutable std::mutex lock;
    std::map<std::string, glob::Pattern> patterns;  // by pattern text; adding one twice is a no-op
  };

  void add(PatternSet& set, const std::vector<std::string>& texts);
  static bool any_match(const PatternSet& set, const std::string& prepared);

  glob::Options options_;
  PatternSet allow_;
  PatternSet deny_;
};

}  // namespace kzv::fs
