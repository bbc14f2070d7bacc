#include "host/services/fs/fs_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "host/services/fs/fs_internal.h"
#include "host/services/fs/scope.h"
#include "host/util/percent.h"

namespace kzv {

namespace fs {

std::string os_error(int code) {
  return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

Result<FsPath> read_path_arg(const Call& call) {
  const json& args = call_args(call);
  auto it = args.find("path");
  if (it == args.end()) return err(invalid_args(call, "path", "missing field `path`"));
  if (!it->is_string())
    return err(invalid_args(
        call, "path", invalid_type_reason(*it, "a string representing an file URL or a path")));
  const auto text = it->get<std::string>();
  auto parsed = parse_fs_path(text);
  if (!parsed) return err(invalid_args(call, "path", invalid_path_value(text, parsed.error())));
  return parsed;
}

Result<json> read_options(const Call& call) {
  const json& args = call_args(call);
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return json::object();
  if (!it->is_object()) return err(invalid_args(call, "options", invalid_type_reason(*it, "a map")));
  return *it;
}

int base_dir_number(const json& value) {
  // Numbers outside 1..23 become 0, which names no folder and so answers "unknown path".
  if (value.is_number_unsigned()) {
    const auto u = value.get<uint64_t>();
    return u >= 1 && u <= 23 ? static_cast<int>(u) : 0;
  }
  const auto v = value.get<int64_t>();
  return v >= 1 && v <= 23 ? static_cast<int>(v) : 0;
}

Result<std::optional<int>> read_base_dir(const Call& call, const json& options) {
  auto it = options.find("baseDir");
  if (it == options.end() || it->is_null()) return std::optional<int>{};
  if (!it->is_number_integer())
    return err(invalid_args(call, "options",
                            invalid_type_reason(*it, "a base-directory number")));
  return std::optional<int>(base_dir_number(*it));
}

Result<bool> read_flag(const Call& call, const json& options, const char* key, bool fallback) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return fallback;
  if (!it->is_boolean())
    return err(invalid_args(call, "options", invalid_type_reason(*it, "a boolean")));
  return it->get<bool>();
}

Result<std::string> resolve_for_call(const Call& call, const FsPath& path,
                                     std::optional<int> base_dir,
                                     const platform::Platform& platform,
                                     const RuntimeScope& runtime) {
  const ScopeContext scope{platform, runtime, call.global_scope, call.command_scopes};
  return resolve_fs_path(path, base_dir, scope);
}

int write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

std::optional<Bytes> bytes_of_array(const json& value) {
  if (!value.is_array()) return std::nullopt;
  Bytes out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (item.is_number_unsigned()) out.push_back(static_cast<uint8_t>(item.get<uint64_t>()));
    else if (item.is_number_integer() && item.get<int64_t>() >= 0)
      out.push_back(static_cast<uint8_t>(item.get<int64_t>()));
  }
  return out;
}

namespace {

struct PathArgs {
  FsPath path;
  json options;
  std::optional<int> base_dir;
};

// `path` and `options` with its `baseDir`; the rest of the options is the command's to read,
// and every argument is read before the file-access rule runs.
Result<PathArgs> read_path_args(const Call& call) {
  auto path = read_path_arg(call);
  if (!path) return std::move(path).take_error();
  auto options = read_options(call);
  if (!options) return std::move(options).take_error();
  auto base = read_base_dir(call, *options);
  if (!base) return std::move(base).take_error();
  return PathArgs{std::move(*path), std::move(*options), *base};
}

Result<std::string> resolve(const Call& call, const FsState& state, const PathArgs& args) {
  return resolve_for_call(call, args.path, args.base_dir, state.platform, state.runtime);
}

std::string parent_of(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const auto slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every missing folder on the way is created; an existing folder is success. 0 or an errno.
int create_directory_all(const std::string& path) {
  if (path.empty()) return 0;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int e = errno;
  if (e != ENOENT) return is_directory(path) ? 0 : e;
  const std::string parent = parent_of(path);
  if (parent.empty() || parent == path) return e;
  if (int r = create_directory_all(parent); r != 0) return r;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  e = errno;
  return is_directory(path) ? 0 : e;
}

Result<Reply> exists(const Call& call, FsState& state) {
  auto args = read_path_args(call);
  if (!args) return std::move(args).take_error();
  auto target = resolve(call, state, *args);
  if (!target) return std::move(target).take_error();
  struct stat st {};
  return Reply(ordered_json(::stat(target->c_str(), &st) == 0));
}

Result<Reply> make_directory(const Call& call, FsState& state) {
  auto args = read_path_args(call);
  if (!args) return std::move(args).take_error();
  auto recursive = read_flag(call, args->options, "recursive", false);
  if (!recursive) return std::move(recursive).take_error();
  auto target = resolve(call, state, *args);
  if (!target) return std::move(target).take_error();
  const std::string& path = *target;
  int e = 0;
  if (*recursive) e = create_directory_all(path);
  else if (::mkdir(path.c_str(), 0777) != 0) e = errno;
  if (e != 0)
    return err("failed to create directory at path: " + path + " with error: " + os_error(e));
  return reply_null();
}

Result<Reply> remove_path(const Call& call, FsState& state) {
  auto args = read_path_args(call);
  if (!args) return std::move(args).take_error();
  auto recursive = read_flag(call, args->options, "recursive", false);
  if (!recursive) return std::move(recursive).take_error();
  auto target = resolve(call, state, *args);
  if (!target) return std::move(target).take_error();
  const std::string& path = *target;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return err("failed to get metadata of path: " + path + " with error: " + os_error(errno));
  int e = 0;
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
    // A link is removed itself, never what it points to.
    if (::unlink(path.c_str()) != 0) e = errno;
  } else if (*recursive && S_ISDIR(st.st_mode)) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) e = ec.value();
  } else if (S_ISDIR(st.st_mode)) {
    if (::rmdir(path.c_str()) != 0) e = errno;
  } else if (::unlink(path.c_str()) != 0) {
    e = errno;
  }
  if (e != 0) return err("failed to remove path: " + path + " with error: " + os_error(e));
  return reply_null();
}

// read_file and read_text_file: the file's bytes, unchanged.
Result<Reply> read_file_body(const Call& call, FsState& state) {
  auto args = read_path_args(call);
  if (!args) return std::move(args).take_error();
  auto target = resolve(call, state, *args);
  if (!target) return std::move(target).take_error();
  const std::string& path = *target;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return err("failed to open file at path: " + path + " with error: " + os_error(errno));
  Bytes bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return err("failed to read file as text at path: " + path + " with error: " + os_error(e));
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return Reply(std::move(bytes));
}

struct WriteOptions {
  bool append = false, create = true, create_new = false;
  std::optional<int> base_dir;
};

// The `options` header; anything that is not a clean JSON object of write options leaves the
// defaults (the page sends "undefined" when it has none).
WriteOptions write_options_of(const Call& call) {
  WriteOptions out;
  const std::string* header = find_header(call.headers, "options");
  if (!header) return out;
  for (unsigned char c : *header)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return out;
  json parsed = json::parse(*header, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return out;
  WriteOptions read;
  auto flag = [&](const char* key, bool& into) {
    auto it = parsed.find(key);
    if (it == parsed.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    into = it->get<bool>();
    return true;
  };
  if (!flag("append", read.append) || !flag("create", read.create) ||
      !flag("createNew", read.create_new))
    return out;
  if (auto it = parsed.find("baseDir"); it != parsed.end() && !it->is_null()) {
    if (!it->is_number_integer()) return out;
    read.base_dir = base_dir_number(*it);
  }
  return read;
}

// write_file and write_text_file: path and options from the headers, bytes from the body, all
// read before the file is touched.
Result<Reply> write_file_body(const Call& call, FsState& state) {
  const std::string* header = find_header(call.headers, "path");
  if (!header) return err("missing file path");
  const std::string decoded = percent_decode(*header);
  if (!is_utf8(decoded)) return err("path is not a valid UTF-8");
  auto path = parse_fs_path(decoded);
  if (!path) return std::move(path).take_error();
  const WriteOptions options = write_options_of(call);

  const Bytes* raw = std::get_if<Bytes>(&call.payload);
  std::optional<Bytes> from_array;
  if (!raw) {
    from_array = bytes_of_array(std::get<json>(call.payload));
    if (!from_array) return err("unexpected invoke body");
    raw = &*from_array;
  }

  auto target = resolve_for_call(call, *path, options.base_dir, state.platform, state.runtime);
  if (!target) return std::move(target).take_error();
  int flags = O_WRONLY | O_CLOEXEC | (options.append ? O_APPEND : O_TRUNC);
  if (options.create_new) flags |= O_CREAT | O_EXCL;
  else if (options.create) flags |= O_CREAT;
  const int fd = ::open(target->c_str(), flags, 0666);
  if (fd < 0)
    return err("failed to open file at path: " + *target + " with error: " + os_error(errno));
  const int e = write_all(fd, raw->data(), raw->size());
  ::close(fd);
  if (e != 0)
    return err("failed to write bytes to file at path: " + *target + " with error: " + os_error(e));
  return reply_null();
}

}  // namespace
}  // namespace fs

Service make_fs_service(HostEnv& env) { return fs::make_service(env.platform, env.fs_scope); }

Service fs::make_service(platform::Platform& platform, RuntimeScope& runtime) {
  auto state = std::make_shared<fs::FsState>(platform, runtime);
  Service service;
  service.name = "fs";
  auto add = [&](const char* name, Dispatch dispatch,
                 Result<Reply> (*run)(const Call&, fs::FsState&)) {
    service.commands[name] = Command{dispatch, [state, run](const Call& c) { return run(c, *state); }};
  };
  add("exists", Dispatch::Inline, fs::exists);
  add("mkdir", Dispatch::Inline, fs::make_directory);
  add("remove", Dispatch::Inline, fs::remove_path);
  add("read_file", Dispatch::Task, fs::read_file_body);
  add("read_text_file", Dispatch::Task, fs::read_file_body);
  add("write_file", Dispatch::Task, fs::write_file_body);
  add("write_text_file", Dispatch::Task, fs::write_file_body);
  fs::add_resource_commands(service, state);
  service.on_exit = [state] { state->resources.clear(); };
  return service;
}

}  // namespace kzv
