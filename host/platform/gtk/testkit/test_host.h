// A WebViewHost for tests of the GTK layer: serves pages from a table, echoes bridge requests
// back (or answers them as a test says), and records everything the web view hands over, so a
// test thread can wait for it while the main thread runs the loop.
#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/platform/platform.h"

namespace kzv::gtktest {

using namespace std::chrono_literals;

struct NativeMessage {
  std::string label, url, text;
};

class TestHost : public platform::WebViewHost {
 public:
  // path -> (content type, body); "/" is looked up as "/index.html".
  std::map<std::string, std::pair<std::string, std::string>> pages;
  // Answers a bridge request; the default echoes it as JSON with the endpoint's CORS headers.
  std::function<void(platform::HttpRequest, std::function<void(platform::HttpResponse)>)> bridge;

  platform::HttpResponse serve_asset(const platform::HttpRequest& request) override;
  void serve_bridge(platform::HttpRequest request,
                    std::function<void(platform::HttpResponse)> respond) override;
  void native_message(const std::string& label, const std::string& url,
                      const std::string& text) override;
  void drag(const std::string& label, const platform::DragEvent& event) override;

  // Waits for the first native message (counting from `from`) that starts with `prefix`.
  std::optional<NativeMessage> wait_message(const std::string& prefix,
                                            std::chrono::milliseconds limit = 20s,
                                            size_t from = 0);
  size_t message_count();
  std::vector<platform::HttpRequest> asset_requests();
  std::vector<platform::HttpRequest> bridge_requests();
  std::vector<platform::DragEvent> drags();
  bool wait_drag(platform::DragKind kind, std::chrono::milliseconds limit = 10s);

  // The echo answer: status 200, CORS headers, Kzv-Response "ok", body = JSON of the request.
  static platform::HttpResponse echo(const platform::HttpRequest& request);
  static void add_cors(platform::HttpResponse& response);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<NativeMessage> messages_;
  std::vector<platform::HttpRequest> assets_, bridges_;
  std::vector<platform::DragEvent> drags_;
};

// Runs the platform's loop on this thread and `script` on a second one; the loop ends when the
// script returns (or the window closes) and at the latest after `limit`.
void run_scenario(platform::Platform& platform, const std::function<void()>& ready,
                  const std::function<void()>& script, std::chrono::seconds limit = 90s);

// True once the loop of the running scenario has ended (the window closed or the script quit);
// what is posted from then on runs on the scenario's own pumping.
bool scenario_loop_ended();

// Runs `fn` on the main thread and waits for its result (from the script thread).
template <class F>
auto on_main(platform::Platform& platform, F fn) -> decltype(fn()) {
  using T = decltype(fn());
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
  auto result = task->get_future();
  // Only the posted function holds the task: if the platform drops it unrun (its loop ended),
  // the wait ends with an error instead of never.
  platform.post_to_main([task = std::move(task)] { (*task)(); });
  return result.get();
}

// The JSON text of a string, for building scripts.
std::string js_string(const std::string& text);

}  // namespace kzv::gtktest
