#include "host/services/webview/webview_service.h"

#include "host/core/args.h"
#include "host/services/window/on_main.h"

namespace kzv {
namespace {

using platform::Platform;
using platform::WindowState;

// A command answered on the main thread about one web view: `label` absent or empty is the
// calling page's own.
template <class F>
Command webview_query(Platform& platform, F answer) {
  return window::labelled_command(
      platform, &Call::webview_label, "webview not found",
      [&platform, answer](const std::string& l) -> Result<Reply> {
        return Reply(answer(platform.window_state(l)));
      });
}

}  // namespace

Service make_webview_service(HostEnv& env) {
  Platform& p = env.platform;
  const config::AppContext& ctx = env.ctx;
  Service s;
  s.name = "webview";
  s.commands["get_all_webviews"] = window::main_command(p, [&p, &ctx](const Call&) -> Result<Reply> {
    ordered_json all = ordered_json::array();
    for (const auto& w : ctx.config.windows) {
      if (p.has_window(w.label)) all.push_back({{"label", w.label}, {"windowLabel", w.label}});
    }
    return Reply(std::move(all));
  });
  s.commands["webview_position"] = webview_query(p, [](const WindowState&) {
    return ordered_json{{"x", 0}, {"y", 0}};
  });
  s.commands["webview_size"] = webview_query(p, [](const WindowState& w) {
    return ordered_json{{"width", w.inner_width}, {"height", w.inner_height}};
  });
  return s;
}

}  // namespace kzv
