/*
 * Builds the "opener" service with two commands, both dispatched as Task. open_url reads `url` and
 * an optional `with`, checks them with url_allowed against the call's command scopes and global
 * scope, and only then hands them to the platform, so a refused URL never reaches the system.
 * reveal_item_in_dir accepts only paths that begin with "/" and passes them to the platform's
 * reveal_item. Argument errors and platform errors are returned unchanged, and success replies
 * with null.
 */
#include "host/services/opener/opener_service.h"

#include "host/core/args.h"
#include "host/platform/platform.h"
#include "host/scripts/scripts.h"
#include "host/services/opener/url_scope.h"

namespace kzv {

Service make_opener_service(HostEnv& env) {
  // The lambdas capture this reference, so env.platform must outlive the returned service.
  platform::Platform& platform = env.platform;
  Service s;
  s.name = "opener";
  s.commands["open_url"] = {Dispatch::Task, [&platform](const Call& call) -> Result<Reply> {
    auto url = arg<std::string>(call, "url");
    if (!url) return std::move(url).take_error();
    auto with = arg<std::optional<std::string>>(call, "with");
    if (!with) return std::move(with).take_error();
    if (!opener::url_allowed(call.command_scopes, call.global_scope, *url, *with))
      return err(opener::refusal_text(*url, *with));
    auto opened = platform.open_url(*url, *with);
    if (!opened) return std::move(opened).take_error();
    return reply_null();
  }};
  s.commands["reveal_item_in_dir"] = {Dispatch::Task, [&platform](const Call& call) -> Result<Reply> {
    auto path = arg<std::string>(call, "path");
    if (!path) return std::move(path).take_error();
    // The file manager is given a full path only; a relative one would depend on where the
    // host happens to run.
    if (path->empty() || path->front() != '/')
      return err(invalid_args(call, "path", "expected an absolute path"));
    auto shown = platform.reveal_item(*path);
    if (!shown) return std::move(shown).take_error();
    return reply_null();
  }};
  s.page_script = std::string(scripts::page_script("services/opener"));
  return s;
}

}  // namespace kzv
