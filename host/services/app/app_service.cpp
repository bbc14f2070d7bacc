#include "host/services/app/app_service.h"

#include <mutex>
#include <set>
#include <tuple>

#include "host/core/args.h"

#ifndef KZV_HOST_VERSION
#define KZV_HOST_VERSION "0.0.0"
#endif

namespace kzv {
namespace {

// Page handlers for application-level events, per web view. Linux raises no such event for
// this program, so the list is only kept for the page to add to and remove from.
struct AppListeners {
  std::mutex mutex;
  std::set<std::tuple<std::string, std::string, uint32_t>> entries;  // web view, event, handler
};

Command query(std::function<ordered_json()> value) {
  return {Dispatch::Inline, [value = std::move(value)](const Call&) -> Result<Reply> {
            return Reply(value());
          }};
}

}  // namespace

Service make_app_service(HostEnv& env) {
  const config::AppContext& ctx = env.ctx;
  auto listeners = std::make_shared<AppListeners>();
  Service s;
  s.name = "app";
  s.commands["version"] = query([&ctx] { return ordered_json(ctx.config.version); });
  s.commands["name"] = query([&ctx] { return ordered_json(ctx.package.name); });
  s.commands["identifier"] = query([&ctx] { return ordered_json(ctx.config.identifier); });
  // The window shell is this host itself, so its version is the host's build version.
  s.commands["host_version"] = query([] { return ordered_json(KZV_HOST_VERSION); });
  // A Linux build is not packaged by an installer of ours, so there is no kind to name.
  s.commands["bundle_type"] = query([] { return ordered_json(nullptr); });
  s.commands["register_listener"] = {
      Dispatch::Inline, [listeners](const Call& call) -> Result<Reply> {
        auto event = arg<std::string>(call, "event");
        if (!event) return std::move(event).take_error();
        auto handler = arg<uint32_t>(call, "handler");
        if (!handler) return std::move(handler).take_error();
        std::lock_guard lock(listeners->mutex);
        listeners->entries.insert({call.webview_label, *event, *handler});
        return reply_null();
      }};
  s.commands["remove_listener"] = {
      Dispatch::Inline, [listeners](const Call& call) -> Result<Reply> {
        auto event = arg<std::string>(call, "event");
        if (!event) return std::move(event).take_error();
        auto handler = arg<uint32_t>(call, "handler");
        if (!handler) return std::move(handler).take_error();
        std::lock_guard lock(listeners->mutex);
        if (!listeners->entries.erase({call.webview_label, *event, *handler}))
          return err("listener for event " + *event + " not found");
        return reply_null();
      }};
  return s;
}

}  // namespace kzv
