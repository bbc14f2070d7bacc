/*
 * Builds the "window" service, in which each command is a bridge task that posts its work to the
 * platform main thread and waits for it. Window commands resolve a label (absent or empty means
 * the caller's window), check on the main thread that the window exists, and then act on it or
 * read its WindowState. Flags fixed by configuration come from the window's config record, with a
 * per-flag fallback when there is none. Monitor commands need no window: they read the platform's
 * monitor list and find the monitor for a point by testing whether the point lies inside its
 * bounds.
 */
#include "host/services/window/window_service.h"

#include "host/core/args.h"
#include "host/scripts/scripts.h"
#include "host/services/window/on_main.h"

namespace kzv {
namespace {

using platform::Platform;
using platform::WindowState;

// The window a command acts on: `label` absent or empty means the calling page's window.
Result<std::string> target_label(const Call& call) {
  // A label of the wrong JSON type returns the argument error, and no work reaches the main
  // thread.
  auto label = arg<std::optional<std::string>>(call, "label");
  if (!label) return std::move(label).take_error();
  if (!*label || (*label)->empty()) return call.window_label;
  return **label;
}

// First record with the label, or null; callers use a fallback when it is null.
const config::WindowRecord* record_of(const config::AppContext& ctx, const std::string& label) {
  for (const auto& w : ctx.config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

ordered_json position_json(double x, double y) { return {{"x", x}, {"y", y}}; }
ordered_json size_json(unsigned w, unsigned h) { return {{"width", w}, {"height", h}}; }

ordered_json monitor_json(const platform::MonitorInfo& m) {
  return {{"name", m.name},
          {"size", size_json(m.width, m.height)},
          {"position", position_json(m.x, m.y)},
          {"workArea",
           {{"position", position_json(m.work_x, m.work_y)},
            {"size", size_json(m.work_width, m.work_height)}}},
          {"scaleFactor", m.scale_factor}};
}

// Bounds are half-open: left and top edges belong to the monitor, right and bottom edges do not.
// For a monitor at x 0 with width 1920, x 1919.5 is inside and x 1920 is not, so a point on an
// edge shared by two side-by-side monitors matches only one. The sums are taken in double.
bool contains(const platform::MonitorInfo& m, double x, double y) {
  return x >= m.x && y >= m.y && x < double(m.x) + m.width && y < double(m.y) + m.height;
}

// First monitor in list order that holds the point. A point off every monitor, for example in a
// gap between screens, answers JSON null.
ordered_json monitor_at(const std::vector<platform::MonitorInfo>& monitors, double x, double y) {
  for (const auto& m : monitors)
    if (contains(m, x, y)) return monitor_json(m);
  return nullptr;
}

// A command that acts on (or asks about) one window on the main thread.
template <class F>
Command window_command(Platform& platform, F act) {
  return {Dispatch::Task, [&platform, act](const Call& call) -> Result<Reply> {
            auto label = target_label(call);
            if (!label) return std::move(label).take_error();
            // act is referenced, not copied, into the main-thread work; on_main blocks until that
            // work has run, so act outlives it.
            return window::on_main<Reply>(platform, [&platform, &act, l = *label]() -> Result<Reply> {
              // The existence check runs inside the posted work, just before act, and not on the
              // task thread.
              if (!platform.has_window(l)) return err("window not found");
              return act(l);
            });
          }};
}

// A read-only question answered from the window's state.
template <class F>
Command state_query(Platform& platform, F pick) {
  return window_command(platform, [&platform, pick](const std::string& l) -> Result<Reply> {
    // Whatever pick returns (bool, double, string or a JSON object) is wrapped as JSON and
    // answered as it is.
    return Reply(ordered_json(pick(platform.window_state(l))));
  });
}

// A command that needs only the main thread, not a particular window.
template <class F>
Command main_query(Platform& platform, F answer) {
  return {Dispatch::Task, [&platform, answer](const Call& call) -> Result<Reply> {
            // [&] captures answer and call by reference, which holds because on_main waits for the
            // work to finish.
            return window::on_main<Reply>(platform, [&] { return answer(call); });
          }};
}

}  // namespace

Service make_window_service(HostEnv& env) {
  Platform& p = env.platform;
  const config::AppContext& ctx = env.ctx;
  Service s;
  s.name = "window";
  auto& c = s.commands;

  c["minimize"] = window_command(p, [&p](const std::string& l) -> Result<Reply> {
    p.minimize(l);
    return reply_null();
  });
  c["toggle_maximize"] = window_command(p, [&p](const std::string& l) -> Result<Reply> {
    p.toggle_maximize(l);
    return reply_null();
  });
  // The drag region's double click: a window that cannot be resized keeps its size.
  c["internal_toggle_maximize"] = window_command(p, [&p](const std::string& l) -> Result<Reply> {
    // Skipping the toggle for a non-resizable window answers null all the same, so the page sees
    // no error.
    if (p.window_state(l).resizable) p.toggle_maximize(l);
    return reply_null();
  });
  c["close"] = window_command(p, [&p](const std::string& l) -> Result<Reply> {
    p.close(l);
    return reply_null();
  });
  c["start_dragging"] = window_command(p, [&p](const std::string& l) -> Result<Reply> {
    p.start_dragging(l);
    return reply_null();
  });

  c["scale_factor"] = state_query(p, [](const WindowState& w) { return w.scale_factor; });
  c["inner_position"] = state_query(p, [](const WindowState& w) {
    return position_json(w.inner_x, w.inner_y);
  });
  c["outer_position"] = state_query(p, [](const WindowState& w) {
    return position_json(w.outer_x, w.outer_y);
  });
  c["inner_size"] = state_query(p, [](const WindowState& w) {
    return size_json(w.inner_width, w.inner_height);
  });
  c["outer_size"] = state_query(p, [](const WindowState& w) {
    return size_json(w.outer_width, w.outer_height);
  });
  c["is_fullscreen"] = state_query(p, [](const WindowState& w) { return w.fullscreen; });
  c["is_minimized"] = state_query(p, [](const WindowState& w) { return w.minimized; });
  c["is_maximized"] = state_query(p, [](const WindowState& w) { return w.maximized; });
  c["is_focused"] = state_query(p, [](const WindowState& w) { return w.focused; });
  c["is_decorated"] = state_query(p, [](const WindowState& w) { return w.decorated; });
  c["is_resizable"] = state_query(p, [](const WindowState& w) { return w.resizable; });
  c["is_visible"] = state_query(p, [](const WindowState& w) { return w.visible; });
  c["title"] = state_query(p, [](const WindowState& w) { return w.title; });
  c["theme"] = state_query(p, [](const WindowState& w) {
    // An empty theme string is answered as null.
    return w.theme.empty() ? ordered_json(nullptr) : ordered_json(w.theme);
  });

  // What the window record fixes and nothing changes at run time.
  auto record_flag = [&p, &ctx](bool config::WindowRecord::*flag, bool fallback) {
    // The flag is a pointer to a member of the record. A window with no config record answers the
    // fallback: true for maximizable, minimizable and closable, false for always on top.
    return window_command(p, [&ctx, flag, fallback](const std::string& l) -> Result<Reply> {
      const auto* r = record_of(ctx, l);
      return Reply(ordered_json(r ? r->*flag : fallback));
    });
  };
  c["is_maximizable"] = record_flag(&config::WindowRecord::maximizable, true);
  c["is_minimizable"] = record_flag(&config::WindowRecord::minimizable, true);
  c["is_closable"] = record_flag(&config::WindowRecord::closable, true);
  c["is_always_on_top"] = record_flag(&config::WindowRecord::always_on_top, false);
  // Nothing in this host disables a window, so an existing one always takes input.
  c["is_enabled"] = window_command(p, [](const std::string&) -> Result<Reply> {
    return Reply(ordered_json(true));
  });

  c["get_all_windows"] = main_query(p, [&p, &ctx](const Call&) -> Result<Reply> {
    ordered_json labels = ordered_json::array();
    for (const auto& w : ctx.config.windows)
      if (p.has_window(w.label)) labels.push_back(w.label);
    return Reply(labels);
  });
  c["available_monitors"] = main_query(p, [&p](const Call&) -> Result<Reply> {
    ordered_json list = ordered_json::array();
    for (const auto& m : p.monitors()) list.push_back(monitor_json(m));
    return Reply(list);
  });
  c["primary_monitor"] = main_query(p, [&p](const Call&) -> Result<Reply> {
    for (const auto& m : p.monitors())
      if (m.primary) return Reply(monitor_json(m));
    return reply_null();
  });
  c["monitor_from_point"] = main_query(p, [&p](const Call& call) -> Result<Reply> {
    // A failed read of either coordinate ends the command with that argument error.
    auto x = arg<double>(call, "x");
    if (!x) return std::move(x).take_error();
    auto y = arg<double>(call, "y");
    if (!y) return std::move(y).take_error();
    return Reply(monitor_at(p.monitors(), *x, *y));
  });
  c["cursor_position"] = main_query(p, [&p](const Call&) -> Result<Reply> {
    auto pos = p.cursor_position();
    // When the platform has no pointer position, the command fails instead of answering null.
    if (!pos) return err("the pointer position is not available");
    return Reply(position_json(pos->x, pos->y));
  });
  // The monitor that holds the window's centre.
  c["current_monitor"] = window_command(p, [&p](const std::string& l) -> Result<Reply> {
    auto w = p.window_state(l);
    // The centre is the outer origin plus half the outer size, kept in double: outer_x 100 with
    // outer_width 801 gives 500.5. A centre off every monitor answers null.
    return Reply(monitor_at(p.monitors(), w.outer_x + w.outer_width / 2.0,
                            w.outer_y + w.outer_height / 2.0));
  });

  s.page_script = scripts::page_script("services/window");
  return s;
}

}  // namespace kzv
