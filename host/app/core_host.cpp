/*
 * Connects platform callbacks to the host's parts. Asset requests go to the stored table, bridge
 * requests and native messages go to the bridge, and drag events go to the runtime file scope and
 * the event hub. window_spec turns a configured window record into the platform's window
 * description, with its start URL under the asset origin and a data directory.
 */
#include "host/app/core_host.h"

#include "host/assets/asset_protocol.h"
#include "host/services/path/base_dirs.h"

namespace kzv::app {

CoreHost::CoreHost(const config::AppContext& ctx, platform::Platform& platform,
                   bridge::Bridge& bridge, fs::RuntimeScope& scope, event::EventHub& events)
    : ctx_(ctx), platform_(platform), bridge_(bridge), scope_(scope), events_(events) {}

platform::HttpResponse CoreHost::serve_asset(const platform::HttpRequest& request) {
  // Without a stored table every asset request gets a plain-text 500, which still carries the
  // asset origin in its CORS header.
  if (!ctx_.assets) {
    platform::HttpResponse r;
    r.status = 500;
    r.headers = {{"Content-Type", "text/plain"},
                 {"Access-Control-Allow-Origin", platform_.asset_origin()}};
    std::string text = "no stored front end";
    r.body.assign(text.begin(), text.end());
    return r;
  }
  return assets::serve_asset_request(*ctx_.assets, platform_.asset_origin(), request);
}

void CoreHost::serve_bridge(platform::HttpRequest request,
                            std::function<void(platform::HttpResponse)> respond) {
  bridge_.serve_endpoint(std::move(request), std::move(respond));
}

void CoreHost::native_message(const std::string& webview_label, const std::string& page_url,
                              const std::string& text) {
  bridge_.native_message(webview_label, page_url, text);
}

void CoreHost::drag(const std::string& webview_label, const platform::DragEvent& event) {
  // Only a drop widens the runtime scope, and it does so before the event goes out. Other drag
  // kinds are only emitted.
  if (event.kind == platform::DragKind::Drop) scope_.allow_dropped_paths(event.paths);
  events_.emit_drag(webview_label, event);
}

platform::WindowSpec window_spec(const config::AppContext& ctx, const config::WindowRecord& record,
                                 const platform::Platform& platform,
                                 std::vector<std::string> page_scripts) {
  platform::WindowSpec spec;
  spec.label = record.label;
  spec.title = record.title;
  spec.width = record.width;
  spec.height = record.height;
  spec.decorations = record.decorations;
  spec.resizable = record.resizable;
  spec.visible = record.visible;
  spec.focus = record.focus;
  spec.skip_taskbar = record.skip_taskbar;
  spec.icon_rgba = ctx.default_icon.rgba;
  spec.icon_width = ctx.default_icon.width;
  spec.icon_height = ctx.default_icon.height;
  std::string origin = platform.asset_origin();
  std::string_view app_path = record.url;
  // Only one leading "/" is removed. "/index.html" yields origin + "/", "/about.html" yields
  // origin + "/about.html", and an empty URL also yields origin + "/".
  if (!app_path.empty() && app_path.front() == '/') app_path.remove_prefix(1);
  spec.start_url = origin + "/";
  if (app_path != "index.html") spec.start_url += app_path;
  // The record's own directory wins over the app-local data folder. When neither exists, the spec
  // keeps its default.
  if (record.data_directory) {
    spec.data_directory = *record.data_directory;
  } else if (auto folder = platform.base_folder(path::kAppLocalData)) {
    spec.data_directory = *folder;
  }
  spec.page_scripts = std::move(page_scripts);
  spec.drag_drop_enabled = record.drag_drop_enabled;
  return spec;
}

}  // namespace kzv::app
