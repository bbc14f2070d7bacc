// What the web view calls into: the asset protocol, the bridge and the system's drag-and-drop,
// joined over one application context.
#pragma once

#include "config/app_context.h"
#include "host/bridge/bridge.h"
#include "host/platform/platform.h"
#include "host/services/event/hub.h"
#include "host/services/fs/runtime_scope.h"

namespace kzv::app {

class CoreHost : public platform::WebViewHost {
 public:
  CoreHost(const config::AppContext& ctx, platform::Platform& platform, bridge::Bridge& bridge,
           fs::RuntimeScope& scope, event::EventHub& events);

  platform::HttpResponse serve_asset(const platform::HttpRequest& request) override;
  void serve_bridge(platform::HttpRequest request,
                    std::function<void(platform::HttpResponse)> respond) override;
  void native_message(const std::string& webview_label, const std::string& page_url,
                      const std::string& text) override;
  // A drop lets its paths into the file-access scope before the page hears of it, so whatever
  // the page sends in answer to the drop event finds them accessible.
  void drag(const std::string& webview_label, const platform::DragEvent& event) override;

 private:
  const config::AppContext& ctx_;
  platform::Platform& platform_;
  bridge::Bridge& bridge_;
  fs::RuntimeScope& scope_;
  event::EventHub& events_;
};

// The window and web view to create for a window record: the start page is the bare asset
// origin for the app path "index.html" and the origin joined with the path otherwise; the web
// view keeps its profile in the application's local data folder unless the record names one.
platform::WindowSpec window_spec(const config::AppContext& ctx, const config::WindowRecord& record,
                                 const platform::Platform& platform,
                                 std::vector<std::string> page_scripts);

}  // namespace kzv::app
