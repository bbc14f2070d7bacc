// Base-directory numbers as the page API numbers them, and their resolution to folders.
#pragma once

#include <string>

#include "host/platform/platform.h"
#include "host/util/result.h"

namespace kzv::path {

enum BaseDirectory {
  kAudio = 1, kCache, kConfig, kData, kLocalData, kDocument, kDownload, kPicture, kPublic,
  kVideo, kResource, kTemp, kAppConfig, kAppData, kAppLocalData, kAppCache, kAppLog, kDesktop,
  kExecutable, kFont, kHome, kRuntime, kTemplate
};

// The folder of a base-directory number, or "unknown path".
inline Result<std::string> resolve_base_directory(const platform::Platform& platform, int number) {
  if (number < kAudio || number > kTemplate) return err("unknown path");
  auto folder = platform.base_folder(number);
  if (!folder || folder->empty()) return err("unknown path");
  return *folder;
}

}  // namespace kzv::path
