// Base-directory numbers (platform::BaseDirectory) and their resolution to folders.
#pragma once

#include <string>

#include "host/platform/platform.h"
#include "host/util/result.h"

namespace kzv::path {

using platform::BaseDirectory;
using enum platform::BaseDirectory;

// The folder of a base-directory number, or "unknown path".
inline Result<std::string> resolve_base_directory(const platform::Platform& platform, int number) {
  if (number < kAudio || number > kTemplate) return err("unknown path");
  auto folder = platform.base_folder(number);
  if (!folder || folder->empty()) return err("unknown path");
  return *folder;
}

}  // namespace kzv::path
