#include "host/services/opener/opener_service.h"

#include "host/core/args.h"
#include "host/platform/platform.h"
#include "host/scripts/scripts.h"
#include "host/services/opener/url_scope.h"

namespace kzv {

Service make_opener_service(HostEnv& env) {
  platform::Platform& platform = env.platform;
  Service s;
  s.name = "opener";
  s.commands["open_url"] = {Dispatch::Task, [&platform](const Call& call) -> Result<Reply> {
    KZV_TRY(auto url, arg<std::string>(call, "url"));
    KZV_TRY(auto with, arg<std::optional<std::string>>(call, "with"));
    if (!opener::url_allowed(call.command_scopes, call.global_scope, url, with))
      return err(opener::refusal_text(url, with));
    KZV_CHECK(platform.open_url(url, with));
    return reply_null();
  }};
  s.commands["reveal_item_in_dir"] = {Dispatch::Task, [&platform](const Call& call) -> Result<Reply> {
    KZV_TRY(auto path, arg<std::string>(call, "path"));
    // The file manager is given a full path only; a relative one would depend on where the
    // host happens to run.
    if (path.empty() || path.front() != '/')
      return err(invalid_args(call, "path", "expected an absolute path"));
    KZV_CHECK(platform.reveal_item(path));
    return reply_null();
  }};
  s.page_script = std::string(scripts::page_script("services/opener"));
  return s;
}

}  // namespace kzv
