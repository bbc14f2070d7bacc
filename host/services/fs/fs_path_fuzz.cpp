// Fuzzes the path reader: any text is a URL or a plain path, a refused one names the reason,
// an accepted plain path holds no ".." component, and a URL's local path is absolute and holds
// neither a NUL nor a ".." component.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/services/fs/canonical.h"
#include "host/services/fs/fs_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = kzv::fs::parse_fs_path(text);
  if (!parsed) {
    if (parsed.error() != kzv::fs::kTraversalRefusal) std::abort();
    return 0;
  }
  auto local = kzv::fs::to_local_path(*parsed);
  if (!local) {
    if (!parsed->url || local.error() != "URL is not a valid path") std::abort();
    return 0;
  }
  if (parsed->url) {
    if (local->empty() || local->front() != '/') std::abort();
    if (local->find('\0') != std::string::npos) std::abort();
  }
  for (const auto& part : kzv::fs::split_components(*local))
    if (part == "..") std::abort();
  (void)kzv::fs::rejoin_components(*local);
  return 0;
}
