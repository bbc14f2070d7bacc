/*
 * Tests the window service by running each command through the shared helper, which runs it the
 * way the bridge does, against a fake platform with two monitors and a fixed pointer. The fixture
 * registers a window "main" with known state. Each test then calls commands that name their target
 * with an optional `label` or fall back to the calling window. It checks the fake's recorded
 * state, its drag and close counts, or the JSON reply. The tests cover how labels resolve, the
 * effects of each command, the fixed-size double-click rule, the queries, a display with no
 * monitors, and that every command is dispatched as a task.
 */
#include "host/services/window/window_service.h"

#include <gtest/gtest.h>

#include "host/testing/service_env.h"

namespace kzv {
namespace {

using testing::run;
using testing::value;

// A fake with two monitors side by side and a pointer.
class TwoMonitors : public platform::FakePlatform {
 public:
  // The right monitor starts at x 1920, is 2560x1440 with a work area that begins 32 pixels down,
  // and has scale 2. It is the only entry whose last field is true, and primary_monitor is
  // expected to return it.
  std::vector<platform::MonitorInfo> monitors() const override {
    return {{"left", 0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0, false},
            {"right", 1920, 0, 2560, 1440, 1920, 32, 2560, 1408, 2.0, true}};
  }
  std::optional<platform::Position> cursor_position() const override {
    // The pointer's x of 2000 lies past 1920, so it is on the right monitor.
    return platform::Position{2000, 10};
  }
};

class WindowServiceTest : public ::testing::Test {
 protected:
  // The outer position (2100, 100) falls inside the right monitor, which is why the Queries test
  // expects current_monitor to report "right".
  void SetUp() override {
    platform::WindowState main;
    main.title = "VeltraneDB Kelvaro";
    main.theme = "dark";
    main.inner_width = 800;
    main.inner_height = 600;
    main.outer_x = 2100;
    main.outer_y = 100;
    main.outer_width = 800;
    main.outer_height = 600;
    main.scale_factor = 2.0;
    platform.add_window("main", main);
  }
  // Passes `window` as both the window and the webview label, so the caller is that window; a
  // command without a label acts on it.
  Result<Reply> call(const std::string& name, json args = json::object(),
                     const std::string& window = "main") {
    return run(platform, service, testing::make_call(service, name, std::move(args), window, window));
  }
  // Reads a fresh copy of the fake's state, so it must be called after the command it checks.
  platform::WindowState state() const { return platform.window_state("main"); }

  // Declaration order is initialisation order: the platform comes first, then `t`, which keeps a
  // reference to it, then the service built from `t.env`.
  TwoMonitors platform;
  testing::TestEnv t{platform};
  Service service = make_window_service(t.env);
};

TEST_F(WindowServiceTest, LabelNamesTheWindowAndDefaultsToTheCaller) {
  struct Case {
    json args;
    bool found;
  };
  // Only "other" misses. An empty string, a missing key and a null all fall back to the caller's
  // window.
  const Case cases[] = {
      {{{"label", "other"}}, false}, {{{"label", ""}}, true}, {json::object(), true},
      {{{"label", nullptr}}, true},  {{{"label", "main"}}, true},
  };
  for (const char* command : {"minimize", "toggle_maximize", "start_dragging", "is_maximized"}) {
    for (const auto& c : cases) {
      auto r = call(command, c.args);
      EXPECT_EQ(r.ok(), c.found) << command << " " << c.args.dump();
      if (!c.found) {
        EXPECT_EQ(r.error(), "window not found");
      }
    }
  }
  // A label of the wrong type is rejected as invalid arguments rather than treated as missing, and
  // the error names both the argument and the command.
  auto typed = call("minimize", {{"label", 3}});
  ASSERT_FALSE(typed.ok());
  EXPECT_EQ(typed.error(),
            "invalid args `label` for command `minimize`: invalid type: integer `3`, expected a "
            "string");
  // A page whose own window is gone has nothing to act on.
  EXPECT_EQ(call("minimize", json::object(), "gone").error(), "window not found");
}

TEST_F(WindowServiceTest, MinimizeMaximizeDragAndClose) {
  // The empty label resolves to the caller's window, "main".
  ASSERT_TRUE(call("minimize", {{"label", ""}}).ok());
  EXPECT_TRUE(state().minimized);

  ASSERT_TRUE(call("toggle_maximize", {{"label", "main"}}).ok());
  EXPECT_TRUE(state().maximized);
  EXPECT_EQ(value(call("is_maximized")), true);
  ASSERT_TRUE(call("toggle_maximize", {{"label", "main"}}).ok());
  EXPECT_FALSE(state().maximized);  // a maximised window is restored

  // The internal toggle takes no label and, on a resizable window, flips maximised just as
  // toggle_maximize does.
  ASSERT_TRUE(call("internal_toggle_maximize").ok());
  EXPECT_TRUE(state().maximized);
  ASSERT_TRUE(call("internal_toggle_maximize").ok());
  EXPECT_FALSE(state().maximized);

  ASSERT_TRUE(call("start_dragging").ok());
  ASSERT_TRUE(call("start_dragging").ok());
  // The fake counts every start_dragging, so two calls give 2.
  EXPECT_EQ(platform.drag_count("main"), 2);

  // Closing removes the window from the fake, so the later minimize finds no window.
  ASSERT_TRUE(call("close", {{"label", "main"}}).ok());
  EXPECT_EQ(platform.close_count(), 1);
  EXPECT_FALSE(platform.has_window("main"));
  EXPECT_EQ(call("minimize").error(), "window not found");
}

// A window with `resizable` off is left alone by the internal toggle, while toggle_maximize still
// maximises it.
TEST_F(WindowServiceTest, DoubleClickOnAFixedSizeWindowChangesNothing) {
  platform::WindowState fixed;
  fixed.resizable = false;
  platform.add_window("fixed", fixed);
  ASSERT_TRUE(call("internal_toggle_maximize", json::object(), "fixed").ok());
  EXPECT_FALSE(platform.window_state("fixed").maximized);
  // The explicit command still does what it says.
  ASSERT_TRUE(call("toggle_maximize", json::object(), "fixed").ok());
  EXPECT_TRUE(platform.window_state("fixed").maximized);
}

TEST_F(WindowServiceTest, Queries) {
  struct Case {
    const char* command;
    json args;
    json want;
  };
  // Positions are written as floating-point numbers and sizes as integers, as the service reports
  // them.
  const json right = json::parse(R"({"name":"right","size":{"width":2560,"height":1440},
      "position":{"x":1920.0,"y":0.0},"workArea":{"position":{"x":1920.0,"y":32.0},
      "size":{"width":2560,"height":1408}},"scaleFactor":2.0})");
  // monitor_from_point at (10, 10) lies on the left monitor, while (-5, 10) lies on neither and
  // gives null. is_decorated is expected false for the frameless window.
  const Case cases[] = {
      {"title", json::object(), "VeltraneDB Kelvaro"},
      {"theme", json::object(), "dark"},
      {"scale_factor", json::object(), 2.0},
      {"inner_size", json::object(), {{"width", 800}, {"height", 600}}},
      {"outer_position", json::object(), {{"x", 2100.0}, {"y", 100.0}}},
      {"is_minimized", json::object(), false},
      {"is_resizable", json::object(), true},
      {"is_decorated", json::object(), false},
      {"is_maximizable", json::object(), true},
      {"is_closable", json::object(), true},
      {"is_always_on_top", json::object(), false},
      {"is_enabled", json::object(), true},
      {"get_all_windows", json::object(), {"main"}},
      {"current_monitor", json::object(), right},
      {"primary_monitor", json::object(), right},
      {"monitor_from_point", {{"x", 10}, {"y", 10}}, json::parse(R"({"name":"left",
          "size":{"width":1920,"height":1080},"position":{"x":0.0,"y":0.0},
          "workArea":{"position":{"x":0.0,"y":0.0},"size":{"width":1920,"height":1040}},
          "scaleFactor":1.0})")},
      {"monitor_from_point", {{"x", -5}, {"y", 10}}, nullptr},
      {"cursor_position", json::object(), {{"x", 2000.0}, {"y", 10.0}}},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    ASSERT_TRUE(r.ok()) << c.command << ": " << r.error();
    // The reply holds an ordered_json, so it is dumped and parsed back into plain json before
    // being compared with `want`.
    EXPECT_EQ(json::parse(value(r).dump()), c.want) << c.command;
  }
  auto monitors = call("available_monitors");
  ASSERT_TRUE(monitors.ok());
  // Only the count is checked here; the entry for the right monitor is checked through
  // current_monitor.
  EXPECT_EQ(value(monitors).size(), 2u);
}

// Uses the plain fake with no overrides and a service of its own. There, the monitor list is
// empty, both monitor queries return null, and the pointer query fails with an error.
TEST_F(WindowServiceTest, NoDisplayKnowsNoMonitorAndNoPointer) {
  platform::FakePlatform bare;
  bare.add_window("main");
  testing::TestEnv env{bare};
  Service s = make_window_service(env.env);
  EXPECT_EQ(value(run(bare, s, "available_monitors")), ordered_json::array());
  EXPECT_TRUE(value(run(bare, s, "current_monitor")).is_null());
  EXPECT_TRUE(value(run(bare, s, "primary_monitor")).is_null());
  auto cursor = run(bare, s, "cursor_position");
  ASSERT_FALSE(cursor.ok());
  EXPECT_EQ(cursor.error(), "the pointer position is not available");
}

TEST_F(WindowServiceTest, EveryCommandIsATaskAndTheDragScriptIsSet) {
  // Every registered command must be a task, which the helper runs on its own thread while this
  // thread pumps the main queue.
  for (const auto& [name, command] : service.commands)
    EXPECT_EQ(command.dispatch, Dispatch::Task) << name;
  for (const char* name :
       {"minimize", "toggle_maximize", "close", "start_dragging", "internal_toggle_maximize",
        "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "is_always_on_top", "is_closable", "is_decorated",
        "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
        "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme", "title"})
    EXPECT_TRUE(service.commands.count(name)) << name;
  // The page script must carry the drag-region attribute name.
  EXPECT_NE(service.page_script.find("data-kzv-drag-region"), std::string::npos);
}

}  // namespace
}  // namespace kzv
