/*
 * Builds the credentials service. Its get, set and delete commands each check for a non-empty
 * entry name and then pass the call on to the platform's credential store. All three run as tasks,
 * and any store error is returned to the page unchanged.
 */
#include "host/services/credentials/credentials_service.h"

#include "host/core/args.h"
#include "host/platform/platform.h"

namespace kzv {
namespace {

// Reads the required name argument. An empty string is refused with an argument error before any
// store is reached.
Result<std::string> name_arg(const Call& call) {
  auto name = arg<std::string>(call, "name");
  if (!name) return name;
  if (name->empty()) return err(invalid_args(call, "name", "the entry name is empty"));
  return name;
}

}  // namespace

Service make_credentials_service(HostEnv& env) {
  platform::Platform& platform = env.platform;
  Service s;
  s.name = "credentials";
  s.commands["get"] = {Dispatch::Task, [&platform](const Call& call) -> Result<Reply> {
    auto name = name_arg(call);
    if (!name) return std::move(name).take_error();
    auto secret = platform.credentials().get(*name);
    if (!secret) return std::move(secret).take_error();
    // The store answered but holds no such entry, so the reply is null rather than an error.
    if (!*secret) return reply_null();
    // The first dereference unwraps the Result and the second the optional, which leaves the
    // secret string.
    return Reply(ordered_json(**secret));
  }};
  s.commands["set"] = {Dispatch::Task, [&platform](const Call& call) -> Result<Reply> {
    auto name = name_arg(call);
    if (!name) return std::move(name).take_error();
    auto secret = arg<std::string>(call, "secret");
    if (!secret) return std::move(secret).take_error();
    auto stored = platform.credentials().set(*name, *secret);
    if (!stored) return std::move(stored).take_error();
    return reply_null();
  }};
  s.commands["delete"] = {Dispatch::Task, [&platform](const Call& call) -> Result<Reply> {
    auto name = name_arg(call);
    if (!name) return std::move(name).take_error();
    auto removed = platform.credentials().remove(*name);
    if (!removed) return std::move(removed).take_error();
    return reply_null();
  }};
  return s;
}

}  // namespace kzv
