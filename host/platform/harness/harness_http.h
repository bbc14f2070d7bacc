// The HTTP side of the harness platform: the loopback server and how each request is answered.
#pragma once

#include <optional>
#include <string_view>

#include <httplib.h>

#include "host/platform/harness/harness_platform.h"

namespace kzv::harness {

inline constexpr std::string_view kAssetHost = "kelvaro.localhost";
inline constexpr std::string_view kBridgeHost = "kelvaro-ipc.localhost";
inline constexpr std::string_view kControlTokenHeader = "Kzv-Control-Token";

// The script that opens the page's native and push channels, for one served document.
std::string webview_layer_script(const std::string& bridge_origin, uint64_t document);

struct HarnessPlatform::Http {
  explicit Http(HarnessPlatform& platform);

  // Binds 127.0.0.1:port (0 picks one) and answers the port; throws when it cannot. The same
  // port on ::1 is taken as well where it is free.
  int bind(int port);
  // Serves on the calling thread until stop(), and on ::1 from a thread of its own.
  void listen();
  void stop();
  bool running() const;

  void handle(const httplib::Request& req, httplib::Response& res);

 private:
  void serve_asset(const httplib::Request& req, httplib::Response& res);
  void serve_events(const httplib::Request& req, httplib::Response& res);
  void serve_native(const httplib::Request& req, httplib::Response& res);
  void serve_control(const httplib::Request& req, httplib::Response& res, std::string_view path);
  void serve_endpoint(const httplib::Request& req, httplib::Response& res);

  // Runs `work` on the main thread and waits for the answer it gives to its `respond`; nothing
  // when the loop ended first.
  using Respond = std::function<void(platform::HttpResponse)>;
  std::optional<platform::HttpResponse> on_main(std::function<void(Respond)> work);

  void configure(httplib::Server& server);

  HarnessPlatform& p_;
  httplib::Server server_;
  // A browser tries ::1 before 127.0.0.1 for a name under .localhost; served there too, a new
  // connection does not first have to be refused.
  std::optional<httplib::Server> server6_;
};

}  // namespace kzv::harness
