/*
 * Implements the recording test host and the scenario runner. The GTK main thread calls
 * serve_asset, serve_bridge, native_message and drag, and each appends what it received to a list
 * under mu_. native_message and drag also wake cv_, so wait_message and wait_drag on the script
 * thread return as soon as a matching entry exists. run_scenario runs the platform loop on the
 * calling thread, starts the script on a worker once the loop is up, and quits the loop when the
 * script returns or a GLib timeout fires.
 */
#include "host/platform/gtk/testkit/test_host.h"

#include <glib.h>

#include <gtest/gtest.h>

#include <atomic>

namespace kzv::gtktest {

using platform::HttpRequest;
using platform::HttpResponse;

HttpResponse TestHost::serve_asset(const HttpRequest& request) {
  {
    std::lock_guard lock(mu_);
    assets_.push_back(request);
  }
  std::string path = request.uri;
  size_t scheme = path.find("://");
  if (scheme != std::string::npos) {
    size_t slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  if (path == "/") path = "/index.html";
  HttpResponse response;
  auto it = pages.find(path);
  // An unknown path answers 500 with a text body that names the path asked for.
  if (it == pages.end()) {
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"}};
    std::string text = "asset not found: " + path;
    response.body.assign(text.begin(), text.end());
    return response;
  }
  response.headers = {{"Content-Type", it->second.first},
                      {"Access-Control-Allow-Origin", "kelvaro://localhost"}};
  response.body.assign(it->second.second.begin(), it->second.second.end());
  return response;
}

void TestHost::add_cors(HttpResponse& response) {
  response.headers.push_back({"Access-Control-Allow-Origin", "*"});
  response.headers.push_back({"Access-Control-Expose-Headers", "Kzv-Response"});
}

HttpResponse TestHost::echo(const HttpRequest& request) {
  HttpResponse response;
  // A CORS preflight gets an empty answer that allows any request headers, so the page's following
  // request with custom headers goes through.
  if (request.method == "OPTIONS") {
    add_cors(response);
    response.headers.push_back({"Access-Control-Allow-Headers", "*"});
    return response;
  }
  nlohmann::json headers = nlohmann::json::object();
  // Header names are lowercased so tests can look them up whatever casing the web view used; a
  // repeated name keeps its last value.
  for (const Header& h : request.headers) {
    std::string name = h.name;
    for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
    headers[name] = h.value;
  }
  nlohmann::json body = nlohmann::json::array();
  // The body becomes a JSON array of byte values, e.g. the bytes of "hi" give [104,105], so binary
  // bodies survive the round trip.
  for (uint8_t b : request.body) body.push_back(b);
  nlohmann::json echo = {{"method", request.method}, {"uri", request.uri},
                         {"headers", headers},       {"body", body},
                         {"label", request.webview_label}};
  std::string text = echo.dump();
  response.headers = {{"Content-Type", "application/json"}, {"Kzv-Response", "ok"}};
  add_cors(response);
  response.body.assign(text.begin(), text.end());
  return response;
}

void TestHost::serve_bridge(HttpRequest request, std::function<void(HttpResponse)> respond) {
  {
    std::lock_guard lock(mu_);
    // Recorded before answering, so bridge_requests lists it even while a test's bridge has not
    // answered yet.
    bridges_.push_back(request);
  }
  if (bridge) {
    bridge(std::move(request), std::move(respond));
  } else {
    respond(echo(request));
  }
}

void TestHost::native_message(const std::string& label, const std::string& url,
                              const std::string& text) {
  std::lock_guard lock(mu_);
  messages_.push_back({label, url, text});
  cv_.notify_all();
}

void TestHost::drag(const std::string&, const platform::DragEvent& event) {
  std::lock_guard lock(mu_);
  drags_.push_back(event);
  cv_.notify_all();
}

std::optional<NativeMessage> TestHost::wait_message(const std::string& prefix,
                                                    std::chrono::milliseconds limit,
                                                    size_t from) {
  std::unique_lock lock(mu_);
  std::optional<NativeMessage> found;
  // The predicate runs under mu_ on every notify and once more at the timeout, so messages that
  // arrived before the call are found too; found stays empty only when no message from index from
  // onward starts with prefix.
  cv_.wait_for(lock, limit, [&] {
    for (size_t i = from; i < messages_.size(); ++i) {
      if (messages_[i].text.rfind(prefix, 0) == 0) {
        found = messages_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

size_t TestHost::message_count() {
  std::lock_guard lock(mu_);
  return messages_.size();
}

std::vector<HttpRequest> TestHost::asset_requests() {
  std::lock_guard lock(mu_);
  return assets_;
}

std::vector<HttpRequest> TestHost::bridge_requests() {
  std::lock_guard lock(mu_);
  return bridges_;
}

std::vector<platform::DragEvent> TestHost::drags() {
  std::lock_guard lock(mu_);
  return drags_;
}

bool TestHost::wait_drag(platform::DragKind kind, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // Also counts drags recorded before the call, so a drag that already happened returns true at
  // once.
  return cv_.wait_for(lock, limit, [&] {
    for (const auto& d : drags_) {
      if (d.kind == kind) return true;
    }
    return false;
  });
}

namespace {
// Reset at each scenario start and set once the loop returns; scenario_loop_ended reads it from
// other threads, hence atomic.
std::atomic<bool> loop_ended{false};

// Lives on run_scenario's stack; the timeout callback gets its address, and fired tells afterwards
// whether the time limit ended the loop.
struct Watchdog {
  platform::Platform* platform;
  bool fired = false;
};
}  // namespace

void run_scenario(platform::Platform& platform, const std::function<void()>& ready,
                  const std::function<void()>& script, std::chrono::seconds limit) {
  std::thread worker;
  std::atomic<bool> done{false};
  Watchdog dog{&platform};
  loop_ended = false;
  guint watchdog = g_timeout_add_seconds(
      static_cast<guint>(limit.count()),
      [](gpointer p) -> gboolean {
        auto* d = static_cast<Watchdog*>(p);
        d->fired = true;
        d->platform->quit();
        return G_SOURCE_REMOVE;
      },
      &dog);
  // run calls this once the loop is up; the worker captures locals by reference, which holds
  // because run_scenario joins it on every return path.
  auto result = platform.run([&] {
    ready();
    worker = std::thread([&] {
      try {
        script();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the test script failed: " << e.what();
      }
      done = true;
      platform.post_to_main([&platform] { platform.quit(); });
    });
  });
  loop_ended = true;
  // A source that fired and returned G_SOURCE_REMOVE is already gone, so only an unfired one is
  // removed.
  if (!dog.fired) g_source_remove(watchdog);
  if (dog.fired) ADD_FAILURE() << "the scenario did not end within " << limit.count() << " s";
  if (!result.ok()) {
    // Joined before FAIL returns from this function, because the worker captures locals of this
    // frame.
    if (worker.joinable()) worker.join();
    FAIL() << "the loop did not run: " << result.error();
  }
  // The loop may have ended first (the window closed); the script still finishes on its own,
  // and whatever it posts meanwhile still runs.
  auto end = std::chrono::steady_clock::now() + 30s;
  // The script may outlive the loop; this pumps the default context so its posts still run,
  // checking done every 10 ms for at most 30 s.
  while (!done && std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(10ms);
  }
  if (worker.joinable()) worker.join();
}

bool scenario_loop_ended() { return loop_ended; }

// Serialises text as a JSON string literal, e.g. he said "hi" becomes "he said \"hi\"", ready to
// splice into a script.
std::string js_string(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace kzv::gtktest
