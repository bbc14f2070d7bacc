#include "host/services/path/path_service.h"

#include <filesystem>

#include "host/core/args.h"
#include "host/scripts/scripts.h"
#include "host/services/path/base_dirs.h"
#include "host/services/path/path_arith.h"

namespace kzv {
namespace {

Reply text(std::string s) { return ordered_json(std::move(s)); }

Result<Reply> resolve_directory(const platform::Platform& platform, const Call& call) {
  KZV_TRY(auto number, arg<int64_t>(call, "directory"));
  if (number < path::kAudio || number > path::kTemplate)
    return err(invalid_args(call, "directory",
                            "invalid value: integer `" + std::to_string(number) +
                                "`, expected a base directory number from 1 to 23"));
  KZV_TRY(auto sub, arg<std::optional<std::string>>(call, "path"));
  KZV_TRY(auto folder, path::resolve_base_directory(platform, static_cast<int>(number)));
  return text(sub ? path::push(folder, *sub) : folder);
}

template <class F>
Command inline_command(F f) {
  return {Dispatch::Inline, std::move(f)};
}

Result<Reply> one_path(const Call& call, Result<std::string> (*op)(std::string_view)) {
  KZV_TRY(auto p, arg<std::string>(call, "path"));
  KZV_TRY(auto r, op(p));
  return text(std::move(r));
}

}  // namespace

Service make_path_service(HostEnv& env) {
  const platform::Platform& platform = env.platform;
  Service s;
  s.name = "path";
  s.commands["resolve_directory"] = inline_command(
      [&platform](const Call& call) { return resolve_directory(platform, call); });
  s.commands["join"] = inline_command([](const Call& call) -> Result<Reply> {
    KZV_TRY(auto parts, arg<std::vector<std::string>>(call, "paths"));
    return text(path::join(parts));
  });
  s.commands["resolve"] = inline_command([](const Call& call) -> Result<Reply> {
    KZV_TRY(auto parts, arg<std::vector<std::string>>(call, "paths"));
    std::string joined = path::join(parts);
    if (path::is_absolute(joined)) return text(joined);
    // A relative result is taken from the program's working folder.
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return err("cannot read the current directory: " + ec.message());
    return text(path::join({cwd.string(), joined}));
  });
  s.commands["normalize"] = inline_command([](const Call& call) -> Result<Reply> {
    KZV_TRY(auto p, arg<std::string>(call, "path"));
    return text(path::normalize(p));
  });
  s.commands["basename"] = inline_command([](const Call& call) -> Result<Reply> {
    KZV_TRY(auto p, arg<std::string>(call, "path"));
    KZV_TRY(auto ext, arg<std::optional<std::string>>(call, "ext"));
    KZV_TRY(auto r, path::basename(p, ext));
    return text(std::move(r));
  });
  s.commands["dirname"] = inline_command(
      [](const Call& call) { return one_path(call, &path::dirname); });
  s.commands["extname"] = inline_command(
      [](const Call& call) { return one_path(call, &path::extname); });
  s.commands["is_absolute"] = inline_command([](const Call& call) -> Result<Reply> {
    KZV_TRY(auto p, arg<std::string>(call, "path"));
    return Reply(ordered_json(path::is_absolute(p)));
  });
  s.page_script = scripts::page_script("services/path");
  return s;
}

}  // namespace kzv
