// What the file-access commands share: argument reading, the scope check of a call, system
// error texts and the table of open resources.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/core/args.h"
#include "host/platform/platform.h"
#include "host/services/fs/fs_path.h"
#include "host/services/fs/runtime_scope.h"
#include "host/core/service.h"

namespace kzv::fs {

// The system's text for an error number: "No such file or directory (os error 2)".
std::string os_error(int code);

// The `path` argument of a call, with the bridge's invalid-argument texts.
Result<FsPath> read_path_arg(const Call& call);

// The `options` argument as an object (empty when absent or null).
Result<json> read_options(const Call& call);
// A base-directory number as sent; 0 (no folder) when outside 1..23.
int base_dir_number(const json& value);
// `baseDir` of the options; any integer is taken and an unknown one fails later with
// "unknown path".
Result<std::optional<int>> read_base_dir(const Call& call, const json& options);
// A true/false option, `fallback` when absent or null.
Result<bool> read_flag(const Call& call, const json& options, const char* key, bool fallback);

// The file-access rule for `path` as this call's grants see it.
Result<std::string> resolve_for_call(const Call& call, const FsPath& path,
                                     std::optional<int> base_dir,
                                     const platform::Platform& platform,
                                     const RuntimeScope& runtime);

// Files opened by `open` and line readers of `read_text_file_lines`, by resource id. A resource
// is used by one command at a time; the table itself is thread-safe.
struct Resource {
  enum class Kind { File, Lines } kind = Kind::File;
  int fd = -1;
  std::mutex lock;
  std::string pending;  // lines: bytes read but not yet handed out
  bool at_end = false;
  ~Resource();
};

class ResourceTable {
 public:
  uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(uint32_t id) const;
  void remove(uint32_t id);
  void clear();

 private:
  mutable std::mutex lock_;
  std::map<uint32_t, std::shared_ptr<Resource>> items_;
  uint32_t next_ = 1;
};

struct FsState {
  FsState(platform::Platform& p, RuntimeScope& r) : platform(p), runtime(r) {}
  platform::Platform& platform;
  RuntimeScope& runtime;
  ResourceTable resources;
};

// Writes all of `data` to `fd`; 0 or the error number.
int write_all(int fd, const uint8_t* data, size_t size);

// The bytes of a JSON array: each non-negative whole number gives its low eight bits, anything
// else is skipped. Nothing when `value` is no array.
std::optional<Bytes> bytes_of_array(const json& value);

// The commands that work through resource ids and folder listings.
void add_resource_commands(Service& service, std::shared_ptr<FsState> state);

}  // namespace kzv::fs
