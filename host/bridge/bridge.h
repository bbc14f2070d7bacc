// The command bridge: reads calls from both transports, checks them against the grants, hands
// them to the services and sends exactly one answer per dispatched call.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "host/platform/platform.h"
#include "host/core/service.h"

namespace kzv::bridge {

class Bridge {
 public:
  // `services` in registration order; their page scripts follow the bridge's own in that order.
  Bridge(const config::AppContext& ctx, platform::Platform& platform,
         std::vector<Service> services);
  ~Bridge();

  // Made once per run, before any window exists: 16 random bytes, Z85.
  const std::string& invoke_key() const;

  // Every script the web view runs at the start of each page load, in order.
  std::vector<std::string> page_scripts(const std::string& window_label,
                                        const std::string& webview_label) const;

  // The bridge endpoint (main thread). `respond` runs once on the main thread, or never for a
  // call with a wrong invoke key.
  void serve_endpoint(platform::HttpRequest request,
                      std::function<void(platform::HttpResponse)> respond);

  // The native message channel (main thread); answers are evaluated in the page.
  void native_message(const std::string& webview_label, const std::string& page_url,
                      const std::string& text);

  // Tells every service that the application exits (main thread; blocks until they are done).
  void exit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kzv::bridge
