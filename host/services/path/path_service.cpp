/*
 * Builds the "path" service, whose commands all run as Inline. Each command reads its JSON
 * arguments with arg<>, returns argument errors unchanged, and replies with a JSON string, or a
 * boolean for is_absolute. resolve_directory is the only command that asks the platform; resolve
 * also reads the process's working folder; the rest work on text alone through path_arith.
 */
#include "host/services/path/path_service.h"

#include <filesystem>

#include "host/core/args.h"
#include "host/scripts/scripts.h"
#include "host/services/path/base_dirs.h"
#include "host/services/path/path_arith.h"

namespace kzv {
namespace {

// Wraps a result string as the JSON reply.
Reply text(std::string s) { return ordered_json(std::move(s)); }

Result<Reply> resolve_directory(const platform::Platform& platform, const Call& call) {
  auto number = arg<int64_t>(call, "directory");
  if (!number) return std::move(number).take_error();
  // The range check runs before `path` is read, so an out-of-range number is reported even when
  // `path` is also bad; resolve_base_directory repeats it and maps a missing or empty folder to
  // "unknown path".
  if (*number < path::kAudio || *number > path::kTemplate)
    return err(invalid_args(call, "directory",
                            "invalid value: integer `" + std::to_string(*number) +
                                "`, expected a base directory number from 1 to 23"));
  auto sub = arg<std::optional<std::string>>(call, "path");
  if (!sub) return std::move(sub).take_error();
  auto folder = path::resolve_base_directory(platform, static_cast<int>(*number));
  if (!folder) return std::move(folder).take_error();
  // A missing or null `path` gives the folder itself; an absolute one replaces it, e.g. 13 with
  // "/etc/passwd" gives "/etc/passwd".
  return text(*sub ? path::push(*folder, **sub) : *folder);
}

template <class F>
Command inline_command(F f) {
  return {Dispatch::Inline, std::move(f)};
}

// Shared body of the commands that take one `path` and may fail, with `op` supplying the
// operation.
Result<Reply> one_path(const Call& call, Result<std::string> (*op)(std::string_view)) {
  auto p = arg<std::string>(call, "path");
  if (!p) return std::move(p).take_error();
  auto r = op(*p);
  if (!r) return std::move(r).take_error();
  return text(std::move(r).value());
}

}  // namespace

Service make_path_service(HostEnv& env) {
  // Only resolve_directory captures this reference, so env.platform must outlive the service.
  const platform::Platform& platform = env.platform;
  Service s;
  s.name = "path";
  s.commands["resolve_directory"] = inline_command(
      [&platform](const Call& call) { return resolve_directory(platform, call); });
  s.commands["join"] = inline_command([](const Call& call) -> Result<Reply> {
    auto parts = arg<std::vector<std::string>>(call, "paths");
    if (!parts) return std::move(parts).take_error();
    return text(path::join(*parts));
  });
  s.commands["resolve"] = inline_command([](const Call& call) -> Result<Reply> {
    auto parts = arg<std::vector<std::string>>(call, "paths");
    if (!parts) return std::move(parts).take_error();
    std::string joined = path::join(*parts);
    if (path::is_absolute(joined)) return text(joined);
    // A relative result is taken from the program's working folder.
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return err("cannot read the current directory: " + ec.message());
    // `joined` is already normalised, e.g. {"y", "..", "z"} gives "z", so the reply is the working
    // folder with "/z" added.
    return text(path::join({cwd.string(), joined}));
  });
  s.commands["normalize"] = inline_command([](const Call& call) -> Result<Reply> {
    auto p = arg<std::string>(call, "path");
    if (!p) return std::move(p).take_error();
    return text(path::normalize(*p));
  });
  s.commands["basename"] = inline_command([](const Call& call) -> Result<Reply> {
    auto p = arg<std::string>(call, "path");
    if (!p) return std::move(p).take_error();
    auto ext = arg<std::optional<std::string>>(call, "ext");
    if (!ext) return std::move(ext).take_error();
    auto r = path::basename(*p, *ext);
    if (!r) return std::move(r).take_error();
    return text(std::move(r).value());
  });
  s.commands["dirname"] = inline_command(
      [](const Call& call) { return one_path(call, &path::dirname); });
  s.commands["extname"] = inline_command(
      [](const Call& call) { return one_path(call, &path::extname); });
  s.commands["is_absolute"] = inline_command([](const Call& call) -> Result<Reply> {
    auto p = arg<std::string>(call, "path");
    if (!p) return std::move(p).take_error();
    // Replies with a JSON boolean, not a string.
    return Reply(ordered_json(path::is_absolute(*p)));
  });
  s.page_script = scripts::page_script("services/path");
  return s;
}

}  // namespace kzv
