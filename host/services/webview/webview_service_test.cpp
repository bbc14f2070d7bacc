/*
 * Tests the webview service against a fake platform that holds one window, "main", with an inner
 * size of 1600×1200. run() starts each command on a thread of its own and pumps the fake main loop
 * on this thread until the answer is ready. The command's work is posted to the main thread and
 * would not run otherwise. The cases cover an absent, explicit and empty label, an unknown label,
 * a label of the wrong JSON type, and a closed window dropping out of the list.
 */
#include "host/services/webview/webview_service.h"

#include <gtest/gtest.h>

#include <future>

#include "host/platform/fake/fake_platform.h"
#include "host/services/event/hub.h"
#include "host/services/fs/runtime_scope.h"

namespace kzv::app {
namespace {

// The commands run as tasks that hand their work to the main thread: run one on a thread of
// its own while this (main) thread pumps.
Result<Reply> run(platform::FakePlatform& fake, const Service& s, const std::string& name,
                  json args) {
  Call call;
  call.command = "plugin:webview|" + name;
  call.service = "webview";
  call.name = name;
  call.payload = std::move(args);
  // Both labels are "main", so a call without a label targets the window made in SetUp.
  call.window_label = call.webview_label = "main";
  // The lambda captures call and s by reference; answer.get() below waits for it before they go
  // out of scope.
  auto answer = std::async(std::launch::async, [&] { return s.commands.at(name).run(call); });
  // A zero timeout only polls, so pumping stops as soon as the command has returned.
  fake.pump_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return answer.get();
}

class WebviewService : public testing::Test {
 protected:
  void SetUp() override {
    config::WindowRecord record;
    ctx_.config.windows = {record};
    platform::WindowState state;
    state.inner_width = 1600;
    state.inner_height = 1200;
    fake_.add_window("main", state);
  }
  config::AppContext ctx_;
  platform::FakePlatform fake_;
  fs::RuntimeScope scope_;
  // Members are built in declaration order: env_ refers to ctx_, fake_, scope_ and events_, and
  // service_ is made from env_, so each must stay declared after what it uses.
  event::EventHub events_{fake_};
  HostEnv env_{ctx_, fake_, scope_, events_};
  Service service_ = make_webview_service(env_);
};

TEST_F(WebviewService, AnswersForTheWebViewsThatExist) {
  auto all = run(fake_, service_, "get_all_webviews", json::object());
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(std::get<ordered_json>(*all).dump(), R"([{"label":"main","windowLabel":"main"}])");

  struct Case {
    const char* command;
    json args;
    const char* answer;  // JSON, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"webview_size", json::object(), R"({"width":1600,"height":1200})", true},
      {"webview_size", {{"label", "main"}}, R"({"width":1600,"height":1200})", true},
      {"webview_size", {{"label", ""}}, R"({"width":1600,"height":1200})", true},
      {"webview_position", json::object(), R"({"x":0,"y":0})", true},
      {"webview_size", {{"label", "other"}}, "webview not found", false},
      {"webview_position", {{"label", 5}}, "invalid args `label`", false},
  };
  for (const auto& c : cases) {
    auto r = run(fake_, service_, c.command, c.args);
    ASSERT_EQ(r.ok(), c.ok) << c.command << " " << c.args.dump();
    if (c.ok) {
      EXPECT_EQ(std::get<ordered_json>(*r).dump(), c.answer) << c.args.dump();
    } else {
      // Checks only that the error starts with the expected text, since an argument error may
      // carry more after it.
      EXPECT_EQ(r.error().rfind(c.answer, 0), 0u) << r.error();
    }
  }
}

TEST_F(WebviewService, AClosedWindowHasNoWebView) {
  // Once closed, has_window is false, so the configured window drops out of the list.
  fake_.close("main");
  auto all = run(fake_, service_, "get_all_webviews", json::object());
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(std::get<ordered_json>(*all).dump(), "[]");
}

}  // namespace
}  // namespace kzv::app
