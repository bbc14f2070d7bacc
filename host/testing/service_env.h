// What the tests of the path, app, window, dialog, opener, event and credentials services share:
// a HostEnv over the fake platform, calls as the bridge hands them over, and running a command
// the way the bridge does (tasks on a thread of their own while the test thread is the main
// thread and pumps).
#pragma once

#include <future>
#include <string>
#include <thread>

#include "config/app_context.h"
#include "host/core/env.h"
#include "host/core/call.h"
#include "host/platform/fake/fake_platform.h"
#include "host/services/event/hub.h"
#include "host/services/fs/runtime_scope.h"
#include "host/core/service.h"

namespace kzv::testing {

inline config::AppContext test_context() {
  config::AppContext ctx;
  ctx.config.product_name = "VeltraneDB Kelvaro";
  ctx.config.version = "1.0.0";
  ctx.config.identifier = "com.veltranedb.kelvaro.desktop";
  config::WindowRecord main;
  main.label = "main";
  ctx.config.windows.push_back(main);
  ctx.package.name = "VeltraneDB Kelvaro";
  return ctx;
}

struct TestEnv {
  explicit TestEnv(platform::FakePlatform& p) : platform(p), hub(p), env{ctx, p, scope, hub} {}
  platform::FakePlatform& platform;
  config::AppContext ctx = test_context();
  fs::RuntimeScope scope;
  event::EventHub hub;
  HostEnv env;
};

inline Call make_call(const Service& service, const std::string& name, json args = json::object(),
                      const std::string& window = "main", const std::string& webview = "main") {
  Call c;
  c.command = "plugin:" + service.name + "|" + name;
  c.service = service.name;
  c.name = name;
  c.payload = std::move(args);
  c.window_label = window;
  c.webview_label = webview;
  return c;
}

// Runs the command; a task runs on another thread while this one pumps the main-thread queue.
inline Result<Reply> run(platform::FakePlatform& platform, const Service& service,
                         const Call& call) {
  auto it = service.commands.find(call.name);
  if (it == service.commands.end()) return err("Command " + call.name + " not found");
  const Command& command = it->second;
  if (command.dispatch == Dispatch::Inline) return command.run(call);
  // Like the bridge, the finished task posts to the main thread (here only to wake the pump),
  // after its answer is ready.
  std::promise<Result<Reply>> slot;
  auto answer = slot.get_future();
  std::thread task([&] {
    slot.set_value(command.run(call));
    platform.post_to_main([] {});
  });
  platform.pump_until([&] {
    return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  });
  task.join();
  auto result = answer.get();
  platform.pump();  // what the task posted just before it answered
  return result;
}

inline Result<Reply> run(platform::FakePlatform& platform, const Service& service,
                         const std::string& name, json args = json::object()) {
  return run(platform, service, make_call(service, name, std::move(args)));
}

inline const ordered_json& value(const Result<Reply>& r) {
  static const ordered_json none = "<no JSON value>";
  if (!r.ok()) return none;
  const auto* v = std::get_if<ordered_json>(&r.value());
  return v ? *v : none;
}

}  // namespace kzv::testing
