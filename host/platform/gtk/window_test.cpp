// The native window as the X server and the window manager see it: title, frame, size, icon,
// what it shows, and minimise, maximise, move drag and close acting on the real window.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "host/platform/gtk/gtk_platform.h"
#include "host/platform/gtk/testkit/test_host.h"
#include "host/platform/gtk/testkit/x_session.h"

namespace kzv::platform::gtk {
namespace {

using namespace kzv::gtktest;

// Paints one colour and reports every press that reaches the page.
constexpr const char* kPage = R"HTML(<!doctype html><html><head><script>
  addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>
    window.kzvNative.postMessage('painted'))));
  addEventListener('mousedown', (e) => window.kzvNative.postMessage('down ' + e.clientX + ' ' + e.clientY));
</script></head><body style="margin:0;background:rgb(32,96,192)"></body></html>)HTML";

// Reads one pixel of a PNG file as 0xRRGGBB.
std::optional<uint32_t> pixel_at(const std::string& png, int x, int y) {
  // A file that cannot be read as an image gives no value.
  GdkPixbuf* image = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!image) return std::nullopt;
  std::optional<uint32_t> rgb;
  // A point outside the image gives no value either; the image is still released below.
  if (x >= 0 && y >= 0 && x < gdk_pixbuf_get_width(image) && y < gdk_pixbuf_get_height(image)) {
    // Rows can be longer than width times channels, so the row offset uses the rowstride; the
    // channel count makes this work for images with and without alpha.
    const guchar* p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                      x * gdk_pixbuf_get_n_channels(image);
    // Packs red, green and blue; rgb(32, 96, 192) becomes 0x2060c0.
    rgb = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
  g_object_unref(image);
  return rgb;
}

// Fixture for window tests: SetUp builds the icon and spec, with_window makes the window and waits
// until the page is drawn, and state() reads the platform's view of it on the main thread.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const XSession& x = x_session();
    if (!x.ok) GTEST_SKIP() << x.reason;
    // Tests that need a window manager to act on the window skip when the session has none.
    has_wm = x.window_manager;
    // A 32 × 32 RGBA icon, 4 bytes per pixel, every pixel an opaque red.
    icon.assign(32 * 32 * 4, 0);
    for (size_t i = 0; i < icon.size(); i += 4) {
      icon[i] = 200, icon[i + 1] = 40, icon[i + 2] = 40, icon[i + 3] = 255;
    }
    host.pages["/index.html"] = {"text/html", kPage};
    spec.label = "main";
    spec.title = "VeltraneDB Kelvaro";
    spec.start_url = "kelvaro://localhost/";
    // The spec only points at the pixels; `icon` is a member, so they stay alive as long as the
    // fixture.
    spec.icon_rgba = icon.data();
    spec.icon_width = spec.icon_height = 32;
  }

  void with_window(const std::function<void(const std::string& window)>& script) {
    run_scenario(
        platform, [&] { ASSERT_TRUE(platform.create_window(spec, host).ok()); },
        [&] {
          // Looked up by title through X, so the window the tests act on is the real one, not the
          // platform's record.
          auto window = find_window(spec.title);
          ASSERT_TRUE(window) << "no window titled " << spec.title;
          // The page posts "painted" two animation frames after load, so the script starts with
          // the page drawn.
          ASSERT_TRUE(host.wait_message("painted"));
          script(*window);
        });
  }

  // window_state is read on the main thread, through on_main, not on the thread running the
  // script.
  WindowState state() {
    return on_main(platform, [this] { return platform.window_state("main"); });
  }

  bool has_wm = false;
  std::vector<uint8_t> icon;
  GtkPlatform platform{GtkPlatformOptions{}};
  TestHost host;
  WindowSpec spec;
};

TEST_F(WindowTest, OneUndecoratedWindowWithTitleSizeAndIconShowingThePage) {
  with_window([&](const std::string& window) {
    // The title appears quoted in the property's text.
    EXPECT_NE(window_property(window, "_NET_WM_NAME").find("\"VeltraneDB Kelvaro\""),
              std::string::npos);
    // Motif hints with the decorations flag set and no decorations: no frame, no title bar.
    EXPECT_NE(window_property(window, "_MOTIF_WM_HINTS").find("= 0x2, 0x0"), std::string::npos)
        << window_property(window, "_MOTIF_WM_HINTS");
    // The 32 × 32 icon from SetUp reached the window.
    EXPECT_NE(window_property(window, "_NET_WM_ICON").find("Icon (32 x 32)"), std::string::npos);
    // The window must not be kept out of the taskbar.
    EXPECT_EQ(window_property(window, "_NET_WM_STATE").find("SKIP_TASKBAR"), std::string::npos);
    auto geometry = window_geometry(window);
    ASSERT_TRUE(geometry);
    // The spec sets no size, and 800 × 600 is what the window must get.
    EXPECT_EQ(geometry->width, 800);
    EXPECT_EQ(geometry->height, 600);

    WindowState s = state();
    EXPECT_EQ(s.title, "VeltraneDB Kelvaro");
    EXPECT_FALSE(s.decorated);
    EXPECT_TRUE(s.resizable);
    EXPECT_EQ(s.inner_width, 800u);
    EXPECT_EQ(s.inner_height, 600u);

    // What a person sees: the page's colour fills the window.
    std::string shot = (std::filesystem::temp_directory_path() /
                        ("kzv-gtk-window-" + std::to_string(::getpid()) + ".png"))
                           .string();
    // The screenshot covers the screen, so window positions below are turned into screen
    // coordinates by adding the window's origin.
    ASSERT_EQ(run_command({KZV_GTK_SHOT, shot}).status, 0);
    // The centre and points 10 px inside the top-left and bottom-right corners, so the page fills
    // the whole window, edges included.
    for (auto [dx, dy] : {std::pair{400, 300}, {10, 10}, {790, 590}}) {
      EXPECT_EQ(pixel_at(shot, geometry->x + dx, geometry->y + dy), 0x2060c0u)
          << "at " << dx << "," << dy;
    }
    std::filesystem::remove(shot);
  });
}

TEST_F(WindowTest, MinimiseMaximiseAndRestoreActOnTheRealWindow) {
  if (!has_wm) GTEST_SKIP() << "no window manager (openbox) to act on the window";
  with_window([&](const std::string& window) {
    platform.post_to_main([this] { platform.toggle_maximize("main"); });
    // The platform's flag first, then the real geometry, which can follow later.
    EXPECT_TRUE(wait_until([&] { return state().maximized; }));
    EXPECT_TRUE(wait_until([&] {
      auto g = window_geometry(window);
      // 1280 × 1024 is the expected maximised size.
      return g && g->width == 1280 && g->height == 1024;
    })) << "not maximised to the screen";

    platform.post_to_main([this] { platform.toggle_maximize("main"); });
    EXPECT_TRUE(wait_until([&] { return !state().maximized; }));
    EXPECT_TRUE(wait_until([&] {
      auto g = window_geometry(window);
      return g && g->width == 800 && g->height == 600;
    })) << "not restored to 800 x 600";

    platform.post_to_main([this] { platform.minimize("main"); });
    EXPECT_TRUE(wait_until([&] { return state().minimized; }));
    EXPECT_TRUE(wait_until([&] {
      // Hidden as the window manager records it, not only in the platform's state.
      return window_property(window, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") !=
             std::string::npos;
    }));
    // Minimising keeps the window; it is not closed.
    EXPECT_TRUE(on_main(platform, [this] { return platform.has_window("main"); }));
  });
}

TEST_F(WindowTest, StartDraggingMovesTheWindowWithThePointer) {
  if (!has_wm) GTEST_SKIP() << "no window manager (openbox) to move the window";
  with_window([&](const std::string& window) {
    auto before = window_geometry(window);
    ASSERT_TRUE(before);
    // A point inside the window, away from its edges.
    int x = before->x + 200, y = before->y + 150;
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    std::this_thread::sleep_for(300ms);  // the press reaches the web view
    // Asked while the button is still held down, as a title-bar drag would be.
    platform.post_to_main([this] { platform.start_dragging("main"); });
    std::this_thread::sleep_for(300ms);
    // Ten steps of (15, 8) move the pointer 150 right and 80 down in all, the shift expected
    // below.
    for (int step = 1; step <= 10; ++step) {
      xdotool({"mousemove", std::to_string(x + 15 * step), std::to_string(y + 8 * step)});
      std::this_thread::sleep_for(30ms);
    }
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    // The window moved by exactly the pointer's path.
    EXPECT_TRUE(wait_until([&] {
      auto after = window_geometry(window);
      return after && after->x == before->x + 150 && after->y == before->y + 80;
    })) << "the window did not follow the pointer";
  });
}

TEST_F(WindowTest, StartDraggingWithoutAHeldButtonLeavesTheWindowWhereItIs) {
  if (!has_wm) GTEST_SKIP() << "no window manager (openbox) to move the window";
  with_window([&](const std::string& window) {
    auto before = window_geometry(window);
    ASSERT_TRUE(before);
    // A full click, press and release, so no button is held when dragging is asked for.
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(before->x + 100),
                         std::to_string(before->y + 100), "click", "1"}));
    std::this_thread::sleep_for(300ms);
    platform.post_to_main([this] { platform.start_dragging("main"); });
    std::this_thread::sleep_for(300ms);
    // With no held button the pointer moves alone; the window must stay.
    xdotool({"mousemove", std::to_string(before->x + 300), std::to_string(before->y + 250)});
    // Time for any move to happen before the position is read.
    std::this_thread::sleep_for(500ms);
    auto after = window_geometry(window);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->x, before->x);
    EXPECT_EQ(after->y, before->y);
  });
}

// A press at `from` (screen pixels), moved in small steps by (dx, dy), and let go: a person's
// drag of a window edge.
void drag_pointer(int x, int y, int dx, int dy) {
  // The pauses let the move and the press reach the window before the next event.
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(150ms);
  xdotool({"mousedown", "1"});
  std::this_thread::sleep_for(200ms);
  for (int step = 1; step <= 10; ++step) {
    // Integer steps of a tenth each; dx = -80 gives -8, -16 and so on, and the last step reaches
    // dx exactly.
    xdotool({"mousemove", std::to_string(x + dx * step / 10), std::to_string(y + dy * step / 10)});
    std::this_thread::sleep_for(30ms);
  }
  std::this_thread::sleep_for(200ms);
  // Released only after the last move had time to arrive.
  xdotool({"mouseup", "1"});
}

// The window's geometry once it has stopped changing.
std::optional<Geometry> settled_geometry(const std::string& window) {
  // Polled every 100 ms for up to 40 tries, about 4 s; the result is the last read if it never
  // settles, possibly still changing or empty.
  std::optional<Geometry> last = window_geometry(window);
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(100ms);
    auto now = window_geometry(window);
    if (now && last && now->x == last->x && now->y == last->y && now->width == last->width &&
        now->height == last->height && i >= 4) {
      return now;
    }
    last = now;
  }
  return last;
}

TEST_F(WindowTest, TheFramelessWindowResizesFromItsEdgesAndCorners) {
  if (!has_wm) GTEST_SKIP() << "no window manager (openbox) to resize the window";
  with_window([&](const std::string& window) {
    // Room on every side, so a drag to the left or up has somewhere to go.
    ASSERT_TRUE(xdotool({"windowmove", window, "200", "150"}));
    ASSERT_TRUE(wait_until([&] {
      auto g = window_geometry(window);
      return g && g->x == 200 && g->y == 150;
    }));
    struct Case {
      const char* what;
      int from_x, from_y;  // relative to the window's top-left corner, -n from its far side
      int dx, dy;
      int grow_x, grow_y, width, height;  // expected change
      bool page_gets_press;
    };
    // Offsets 1 to 3 px inside the window are in the resize band; 20 px inside is not, so those
    // drags leave the size alone and the page gets the press. A left-edge drag of -80 moves x by
    // -80 and widens by 80.
    const Case cases[] = {
        {"the right edge", -2, 300, 100, 0, 0, 0, 100, 0, false},
        {"the bottom-right corner", -3, -3, 60, 40, 0, 0, 60, 40, false},
        {"the left edge", 2, 300, -80, 0, -80, 0, 80, 0, false},
        {"the top edge", 400, 1, 0, -50, 0, -50, 0, 50, false},
        {"20 px inside the right edge", -20, 300, 100, 0, 0, 0, 0, 0, true},
        {"20 px inside the bottom-left corner", 20, -20, -60, 60, 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto before = settled_geometry(window);
      ASSERT_TRUE(before);
      // A negative offset counts from the far side: with width 800, -2 gives x + 798.
      int x = before->x + (c.from_x < 0 ? before->width + c.from_x : c.from_x);
      int y = before->y + (c.from_y < 0 ? before->height + c.from_y : c.from_y);
      size_t presses = host.message_count();
      drag_pointer(x, y, c.dx, c.dy);
      auto after = settled_geometry(window);
      ASSERT_TRUE(after);
      // 3 px of slack for rounding in the window manager.
      EXPECT_NEAR(after->x - before->x, c.grow_x, 3);
      EXPECT_NEAR(after->y - before->y, c.grow_y, 3);
      EXPECT_NEAR(after->width - before->width, c.width, 3);
      EXPECT_NEAR(after->height - before->height, c.height, 3);
      // The band keeps its presses; elsewhere the page gets them as before.
      auto down = host.wait_message("down ", c.page_gets_press ? 5s : 500ms, presses);
      EXPECT_EQ(down.has_value(), c.page_gets_press) << (down ? down->text : "no press");
    }
    // The web view follows the window: the page fills the new size.
    auto g = settled_geometry(window);
    ASSERT_TRUE(g);
    WindowState s = state();
    EXPECT_EQ(s.inner_width, unsigned(g->width));
    EXPECT_EQ(s.inner_height, unsigned(g->height));
  });
}

TEST_F(WindowTest, TheBandShowsTheResizeCursorOfItsEdgeOrCorner) {
  with_window([&](const std::string& window) {
    auto g = window_geometry(window);
    ASSERT_TRUE(g);
    // The picture under the pointer at (dx, dy) from the window's corner, once it has settled.
    auto cursor_at = [&](int dx, int dy) {
      int x = g->x + (dx < 0 ? g->width + dx : dx), y = g->y + (dy < 0 ? g->height + dy : dy);
      xdotool({"mousemove", std::to_string(x), std::to_string(y)});
      std::optional<std::string> last;
      for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(100ms);
        auto now = cursor_picture();
        if (now && last && *now == *last) return now;
        last = now;
      }
      return last;
    };
    // The cursor over the middle of the page, the reference for every comparison below.
    auto page = cursor_at(400, 300);
    auto right = cursor_at(-2, 300);
    auto left = cursor_at(2, 300);
    auto bottom = cursor_at(400, -2);
    auto corner = cursor_at(-3, -3);
    // 10 px from the right and 1 px from the bottom: further along the bottom edge than the band
    // is deep.
    auto corner_end = cursor_at(-10, -1);
    // 20 px inside the right edge, off the band.
    auto back = cursor_at(-20, 300);
    ASSERT_TRUE(page && right && left && bottom && corner && corner_end && back);
    // Each edge shows its own cursor, different from the page's and from the other edge's.
    EXPECT_NE(*right, *page);
    EXPECT_NE(*bottom, *page);
    EXPECT_NE(*bottom, *right);
    // The corner shows its own cursor, unlike either edge next to it.
    EXPECT_NE(*corner, *right);
    EXPECT_NE(*corner, *bottom);
    EXPECT_NE(*left, *page);
    // The corner reaches further along the edges than the band is deep.
    EXPECT_EQ(*corner_end, *corner);
    // Off the band the page's own cursor is back.
    EXPECT_EQ(*back, *page);
  });
}

TEST_F(WindowTest, AMaximisedWindowIsNotResizedFromTheBand) {
  if (!has_wm) GTEST_SKIP() << "no window manager (openbox) to maximise the window";
  with_window([&](const std::string& window) {
    platform.post_to_main([this] { platform.toggle_maximize("main"); });
    ASSERT_TRUE(wait_until([&] {
      auto g = window_geometry(window);
      return state().maximized && g && g->width == 1280 && g->height == 1024;
    }));
    size_t presses = host.message_count();
    // A drag from 2 px inside the right edge of the 1280 px wide maximised window, which would
    // resize if the band were on.
    drag_pointer(1278, 500, -100, 0);
    auto after = settled_geometry(window);
    ASSERT_TRUE(after);
    // The size stays at the maximised 1280 × 1024.
    EXPECT_EQ(after->width, 1280);
    EXPECT_EQ(after->height, 1024);
    EXPECT_TRUE(state().maximized);
    // With the band off, the press at the edge is the page's.
    EXPECT_TRUE(host.wait_message("down ", 5s, presses));

    // Restored, the band is back.
    platform.post_to_main([this] { platform.toggle_maximize("main"); });
    // Waits for the platform's flag; settled_geometry below waits for the real size.
    ASSERT_TRUE(wait_until([&] { return !state().maximized; }));
    auto before = settled_geometry(window);
    ASSERT_TRUE(before);
    // The same drag 2 px inside the right edge of the restored window, which now shrinks it by
    // 100.
    drag_pointer(before->x + before->width - 2, before->y + 300, -100, 0);
    auto restored = settled_geometry(window);
    ASSERT_TRUE(restored);
    EXPECT_NEAR(restored->width, before->width - 100, 3);
  });
}

TEST_F(WindowTest, ClosingTheWindowEndsTheLoop) {
  // Nothing but the close ends this loop: no script quits it.
  struct Dog {
    GtkPlatform* platform;
    bool fired = false;
  } dog{&platform};
  // After 60 s the timer quits the loop; returning G_SOURCE_REMOVE makes it fire only once.
  guint watchdog = g_timeout_add_seconds(60, [](gpointer p) -> gboolean {
    auto* d = static_cast<Dog*>(p);
    d->fired = true;
    d->platform->quit();
    return G_SOURCE_REMOVE;
  }, &dog);
  std::thread closer;
  // run returns only when the loop ends, so everything that closes the window has to be started
  // from inside it.
  auto result = platform.run([&] {
    ASSERT_TRUE(platform.create_window(spec, host).ok());
    // A separate thread, because waiting for "painted" here would block the main loop that has to
    // paint.
    closer = std::thread([&] {
      if (!host.wait_message("painted")) return;
      platform.post_to_main([this] { platform.close("main"); });
    });
  });
  // A fired timer has already removed itself, and removing an id GLib no longer holds makes GLib
  // warn.
  if (!dog.fired) g_source_remove(watchdog);
  // The closer is joined only after run returned, the loop the closer depended on is gone by then.
  closer.join();
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(dog.fired) << "the loop did not end when the window closed";
  EXPECT_FALSE(platform.has_window("main"));
  // The X window is gone as well, not only the platform's record.
  EXPECT_FALSE(find_window(spec.title, 500ms));
}

TEST_F(WindowTest, AClosedWindowAnswersNoMoreWindowCalls) {
  run_scenario(
      platform, [&] { ASSERT_TRUE(platform.create_window(spec, host).ok()); },
      [&] {
        ASSERT_TRUE(host.wait_message("painted"));
        platform.post_to_main([this] {
          // The calls below run on the same main-thread turn, right after the close.
          platform.close("main");
          // Calls for a window that is gone are ignored, never a crash.
          platform.minimize("main");
          platform.toggle_maximize("main");
          platform.start_dragging("main");
          platform.eval_script("main", "1");
        });
        // Waits until the X window has gone before the scenario ends.
        wait_until([&] { return !find_window(spec.title, 0ms); });
      });
  EXPECT_FALSE(platform.has_window("main"));
  // A missing window reads as a state with an empty title.
  EXPECT_EQ(platform.window_state("main").title, "");
}

TEST_F(WindowTest, ASecondWindowWithTheSameLabelIsRefused) {
  run_scenario(
      platform,
      [&] {
        ASSERT_TRUE(platform.create_window(spec, host).ok());
        // The first window with label "main" still exists, so the second is refused before
        // anything is built for it.
        auto again = platform.create_window(spec, host);
        ASSERT_FALSE(again.ok());
        // The error names the label that is taken.
        EXPECT_EQ(again.error(), "a window labelled main exists");
      },
      [&] { ASSERT_TRUE(host.wait_message("painted")); });
}

}  // namespace
}  // namespace kzv::platform::gtk
