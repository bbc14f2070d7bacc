/*
 * Implements the fs commands. Each command reads its arguments from the call: JSON arguments for
 * exists, mkdir, remove and the reads, and headers plus a body for the writes. The path then goes
 * through resolve_fs_path, which joins any base directory and applies the scope rule. Only after
 * that does the command act through the os calls, and failures come back as text built by
 * os_error. make_service binds every command to one shared FsState and empties its resources on
 * exit.
 */
#include "host/services/fs/fs_service.h"

#include <filesystem>
#include <system_error>

#include "host/platform/os.h"
#include "host/services/fs/fs_internal.h"
#include "host/services/fs/scope.h"
#include "host/util/percent.h"

namespace kzv {

namespace fs {

// Message text for an errno-style code from the generic category, followed by the number, so code
// 2 ends in " (os error 2)".
std::string os_error(int code) {
  return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

// A missing `path`, a non-string or text that parse_fs_path rejects each fail as invalid arguments
// naming the `path` field; otherwise the parsed FsPath is returned.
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

// An absent or null `options` becomes an empty object, so later lookups need no presence check;
// any other non-object is an error.
Result<json> read_options(const Call& call) {
  const json& args = call_args(call);
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return json::object();
  if (!it->is_object()) return err(invalid_args(call, "options", invalid_type_reason(*it, "a map")));
  return *it;
}

int base_dir_number(const json& value) {
  // Numbers outside the base directories become 0, which names no folder and so answers
  // "unknown path".
  if (value.is_number_unsigned()) {
    // Unsigned and signed JSON integers are each read and range-checked in their own type; a value
    // past kTemplate gives 0.
    const auto u = value.get<uint64_t>();
    return u >= platform::kAudio && u <= platform::kTemplate ? static_cast<int>(u) : 0;
  }
  const auto v = value.get<int64_t>();
  return v >= platform::kAudio && v <= platform::kTemplate ? static_cast<int>(v) : 0;
}

// An absent or null baseDir gives an empty optional, meaning no base directory; a non-integer
// fails and names the whole `options` argument.
Result<std::optional<int>> read_base_dir(const Call& call, const json& options) {
  auto it = options.find("baseDir");
  if (it == options.end() || it->is_null()) return std::optional<int>{};
  if (!it->is_number_integer())
    return err(invalid_args(call, "options",
                            invalid_type_reason(*it, "a base-directory number")));
  return std::optional<int>(base_dir_number(*it));
}

// An absent or null key yields `fallback`; a wrong type reports the `options` argument, not the
// key.
Result<bool> read_flag(const Call& call, const json& options, const char* key, bool fallback) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return fallback;
  if (!it->is_boolean())
    return err(invalid_args(call, "options", invalid_type_reason(*it, "a boolean")));
  return it->get<bool>();
}

// Bundles the call's global and command scopes with the platform and runtime scope, then runs the
// file-access rule; both the JSON-argument commands and the writes end here.
Result<std::string> resolve_for_call(const Call& call, const FsPath& path,
                                     std::optional<int> base_dir,
                                     const platform::Platform& platform,
                                     const RuntimeScope& runtime) {
  const ScopeContext scope{platform, runtime, call.global_scope, call.command_scopes};
  return resolve_fs_path(path, base_dir, scope);
}

// A non-array gives nullopt, while items that are not non-negative integers are skipped instead of
// failing the whole array.
std::optional<Bytes> bytes_of_array(const json& value) {
  if (!value.is_array()) return std::nullopt;
  Bytes out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // The cast keeps the low eight bits, so 300 becomes 44.
    if (item.is_number_unsigned()) out.push_back(static_cast<uint8_t>(item.get<uint64_t>()));
    else if (item.is_number_integer() && item.get<int64_t>() >= 0)
      out.push_back(static_cast<uint8_t>(item.get<int64_t>()));
  }
  return out;
}

namespace {

// `options` is kept whole so each command can read its own flags after the shared ones.
struct PathArgs {
  FsPath path;
  json options;
  std::optional<int> base_dir;
};

// `path` and `options` with its `baseDir`; the rest of the options is the command's to read,
// and every argument is read before the file-access rule runs.
Result<PathArgs> read_path_args(const Call& call) {
  // Errors come in this order: a bad path before a bad options map, and that before a bad baseDir.
  KZV_TRY(auto path, read_path_arg(call));
  KZV_TRY(auto options, read_options(call));
  KZV_TRY(auto base, read_base_dir(call, options));
  return PathArgs{std::move(path), std::move(options), base};
}

Result<std::string> resolve(const Call& call, const FsState& state, const PathArgs& args) {
  return resolve_for_call(call, args.path, args.base_dir, state.platform, state.runtime);
}

// Trailing slashes are ignored: "/a/b/" gives "/a", "/a" gives "/", and "a" gives "" for no
// parent.
std::string parent_of(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const auto slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Any status error counts as not a folder.
bool is_directory(const std::string& path) {
  const os::FileStatus status = os::file_status(path, true);
  return status.error == 0 && status.kind == os::FileKind::Directory;
}

// Every missing folder on the way is created; an existing folder is success. 0 or an errno.
int create_directory_all(const std::string& path) {
  // Reached when the recursion runs out of parents.
  if (path.empty()) return 0;
  int e = os::make_folder(path);
  if (e == 0) return 0;
  // Any failure other than a missing parent, such as the path already existing, counts as success
  // only if a folder is there, so an existing file keeps its error.
  if (e != static_cast<int>(std::errc::no_such_file_or_directory)) return is_directory(path) ? 0 : e;
  const std::string parent = parent_of(path);
  if (parent.empty() || parent == path) return e;
  if (int r = create_directory_all(parent); r != 0) return r;
  // Retried once the parents exist; a folder created meanwhile by another caller still passes
  // through the check below.
  e = os::make_folder(path);
  if (e == 0) return 0;
  return is_directory(path) ? 0 : e;
}

Result<Reply> exists(const Call& call, FsState& state) {
  KZV_TRY(const auto args, read_path_args(call));
  KZV_TRY(const auto target, resolve(call, state, args));
  // A forbidden path fails at resolve instead of answering false.
  return Reply(ordered_json(os::file_status(target, true).error == 0));
}

Result<Reply> make_directory(const Call& call, FsState& state) {
  KZV_TRY(const auto args, read_path_args(call));
  KZV_TRY(const bool recursive, read_flag(call, args.options, "recursive", false));
  KZV_TRY(const std::string path, resolve(call, state, args));
  const int e = recursive ? create_directory_all(path) : os::make_folder(path);
  if (e != 0)
    return err("failed to create directory at path: " + path + " with error: " + os_error(e));
  return reply_null();
}

Result<Reply> remove_path(const Call& call, FsState& state) {
  KZV_TRY(const auto args, read_path_args(call));
  KZV_TRY(const bool recursive, read_flag(call, args.options, "recursive", false));
  KZV_TRY(const std::string path, resolve(call, state, args));
  // The status is taken with false, unlike exists, and its kind picks the removal below; a missing
  // path fails here before anything is removed.
  const os::FileStatus status = os::file_status(path, false);
  if (status.error != 0)
    return err("failed to get metadata of path: " + path + " with error: " +
               os_error(status.error));
  int e = 0;
  // remove_all reports through the error_code instead of throwing, and its value goes to os_error
  // like the other codes.
  if (status.kind == os::FileKind::Directory && recursive) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) e = ec.value();
  } else if (status.kind == os::FileKind::Directory) {
    e = os::remove_folder(path);
  } else {
    // A link is removed itself, never what it points to.
    e = os::remove_file(path);
  }
  if (e != 0) return err("failed to remove path: " + path + " with error: " + os_error(e));
  return reply_null();
}

// read_file and read_text_file: the file's bytes, unchanged.
Result<Reply> read_file_body(const Call& call, FsState& state) {
  KZV_TRY(const auto args, read_path_args(call));
  KZV_TRY(const std::string path, resolve(call, state, args));
  os::File file;
  os::OpenMode mode;
  mode.read = true;
  if (int e = os::open_file(path, mode, file); e != 0)
    return err("failed to open file at path: " + path + " with error: " + os_error(e));
  Bytes bytes;
  // Regular files get their size reserved up front; other kinds simply grow as chunks arrive.
  if (auto size = file.regular_size()) bytes.reserve(static_cast<size_t>(*size));
  uint8_t chunk[65536];
  while (true) {
    size_t n = 0;
    // A read error midway drops the bytes read so far; the message says "as text" for both read
    // commands.
    if (int e = file.read(chunk, sizeof chunk, n); e != 0)
      return err("failed to read file as text at path: " + path + " with error: " + os_error(e));
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // read_text_file gets the same raw bytes; no decoding happens here.
  return Reply(std::move(bytes));
}

// The defaults overwrite: an existing file is truncated and a missing one is created.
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
  // Any control or non-ASCII byte other than tab keeps the defaults without parsing.
  for (unsigned char c : *header)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return out;
  json parsed = json::parse(*header, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return out;
  // Fields go into a separate copy, so one bad field drops them all: {"append":true,"create":1}
  // still writes with append false.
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
  // The path header is percent-decoded and must be valid UTF-8 before parse_fs_path sees it;
  // unlike the options, a bad path fails the call.
  const std::string* header = find_header(call.headers, "path");
  if (!header) return err("missing file path");
  const std::string decoded = percent_decode(*header);
  if (!is_utf8(decoded)) return err("path is not a valid UTF-8");
  KZV_TRY(const auto path, parse_fs_path(decoded));
  const WriteOptions options = write_options_of(call);

  // The body is either raw bytes or a JSON array of numbers; from_array owns the converted bytes,
  // so `raw` stays valid through the write.
  const Bytes* raw = std::get_if<Bytes>(&call.payload);
  std::optional<Bytes> from_array;
  if (!raw) {
    from_array = bytes_of_array(std::get<json>(call.payload));
    if (!from_array) return err("unexpected invoke body");
    raw = &*from_array;
  }

  // The path is resolved only after every input is read, so a forbidden path never opens a file.
  KZV_TRY(const std::string target,
          resolve_for_call(call, path, options.base_dir, state.platform, state.runtime));
  os::OpenMode mode;
  mode.write = true;
  mode.append = options.append;
  // Without append, an existing file is cut to zero length; an empty body therefore leaves an
  // empty file.
  mode.truncate = !options.append;
  mode.create_new = options.create_new;
  mode.create = options.create;
  os::File file;
  if (int e = os::open_file(target, mode, file); e != 0)
    return err("failed to open file at path: " + target + " with error: " + os_error(e));
  if (int e = file.write_all(raw->data(), raw->size()); e != 0)
    return err("failed to write bytes to file at path: " + target + " with error: " + os_error(e));
  return reply_null();
}

}  // namespace
}  // namespace fs

Service make_fs_service(HostEnv& env) { return fs::make_service(env.platform, env.fs_scope); }

Service fs::make_service(platform::Platform& platform, RuntimeScope& runtime) {
  // One FsState is shared by every command lambda and the exit hook, and it lives as long as any
  // of their pointer copies.
  auto state = std::make_shared<fs::FsState>(platform, runtime);
  Service service;
  service.name = "fs";
  // Wraps a plain function into a Command that hands it the shared state; registering a name twice
  // replaces the earlier entry.
  auto add = [&](const char* name, Dispatch dispatch,
                 Result<Reply> (*run)(const Call&, fs::FsState&)) {
    service.commands[name] = Command{dispatch, [state, run](const Call& c) { return run(c, *state); }};
  };
  // Path checks and metadata changes run inline; reading and writing file contents run as tasks.
  // The text and byte variants share one body each.
  add("exists", Dispatch::Inline, fs::exists);
  add("mkdir", Dispatch::Inline, fs::make_directory);
  add("remove", Dispatch::Inline, fs::remove_path);
  add("read_file", Dispatch::Task, fs::read_file_body);
  add("read_text_file", Dispatch::Task, fs::read_file_body);
  add("write_file", Dispatch::Task, fs::write_file_body);
  add("write_text_file", Dispatch::Task, fs::write_file_body);
  fs::add_resource_commands(service, state);
  // Exit empties the shared resources; the state object itself stays alive while any command still
  // holds it.
  service.on_exit = [state] { state->resources.clear(); };
  return service;
}

}  // namespace kzv
