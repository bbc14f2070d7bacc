/*
 * Builds the "webview" service, whose commands run as bridge tasks that hand their work to the
 * platform's main thread and wait for it. get_all_webviews lists the configured windows that
 * currently exist. The two queries resolve a label, defaulting to the caller's web view, check
 * that the window exists, and answer from its WindowState: the position is always zero and the
 * size is the window's inner size.
 */
#include "host/services/webview/webview_service.h"

#include "host/core/args.h"
#include "host/services/window/on_main.h"

namespace kzv::app {
namespace {

using platform::Platform;
using platform::WindowState;

// A command answered on the main thread about one web view: `label` absent or empty is the
// calling page's own.
template <class F>
Command webview_query(Platform& platform, F answer) {
  // answer is copied into the command and referenced from the main-thread work. on_main blocks
  // until that work has run, so the reference outlives its use.
  return {Dispatch::Task, [&platform, answer](const Call& call) -> Result<Reply> {
            auto label = arg<std::optional<std::string>>(call, "label");
            // A label of the wrong JSON type ends the call with the argument error before anything
            // is posted to the main thread.
            if (!label) return std::move(label).take_error();
            std::string l = *label && !(*label)->empty() ? **label : call.webview_label;
            return window::on_main<Reply>(platform, [&platform, &answer, l]() -> Result<Reply> {
              if (!platform.has_window(l)) return err("webview not found");
              return Reply(answer(platform.window_state(l)));
            });
          }};
}

}  // namespace

Service make_webview_service(HostEnv& env) {
  Platform& p = env.platform;
  const config::AppContext& ctx = env.ctx;
  Service s;
  s.name = "webview";
  s.commands["get_all_webviews"] = {
      Dispatch::Task, [&p, &ctx](const Call&) -> Result<Reply> {
        return window::on_main<Reply>(p, [&p, &ctx]() -> Result<Reply> {
          ordered_json all = ordered_json::array();
          // Walks the configured windows, so the list follows config order and leaves out any
          // window the config does not name.
          for (const auto& w : ctx.config.windows) {
            if (p.has_window(w.label)) all.push_back({{"label", w.label}, {"windowLabel", w.label}});
          }
          return Reply(std::move(all));
        });
      }};
  s.commands["webview_position"] = webview_query(p, [](const WindowState&) {
    return ordered_json{{"x", 0}, {"y", 0}};
  });
  s.commands["webview_size"] = webview_query(p, [](const WindowState& w) {
    return ordered_json{{"width", w.inner_width}, {"height", w.inner_height}};
  });
  return s;
}

}  // namespace kzv::app
