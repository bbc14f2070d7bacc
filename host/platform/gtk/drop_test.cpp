// Files dragged from another window onto the web view with the real pointer: enter with the
// paths, over with positions, drop with the paths in physical pixels, leave without a drop, and
// the page stays where it is.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/platform/gtk/gtk_platform.h"
#include "host/platform/gtk/testkit/test_host.h"
#include "host/platform/gtk/testkit/x_session.h"

#ifndef KZV_TEST_SCALE
// Builds at scale 1 unless the build defines another scale, which gives the scaled run its own
// suite names below.
#define KZV_TEST_SCALE 1
#endif

namespace kzv::platform::gtk {
namespace {

using namespace kzv::gtktest;
using json = nlohmann::json;

constexpr int kScale = KZV_TEST_SCALE;

// The page posts "tag:json" messages to the host: "loaded" with its URL once it loads, and later
// "href" on request, so the test can tell whether the page was replaced.
constexpr const char* kPage = R"HTML(<!doctype html><html><body style="margin:0"><script>
  window.report = (tag, value) => window.kzvNative.postMessage(tag + ':' + JSON.stringify(value));
  addEventListener('load', () => report('loaded', location.href));
</script></body></html>)HTML";

// What a drag source offers.
struct Offer {
  const char* target;      // "text/uri-list" or "text/plain"
  std::string data;        // the uri-list or the text
};

struct Source {
  GtkWidget* window = nullptr;
  Offer offer;
};

// Answers the target's data request: a uri-list is split into URIs first, since
// gtk_selection_data_set_uris takes an array; anything else goes as UTF-8 text.
void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint,
                      gpointer data) {
  auto* source = static_cast<Source*>(data);
  if (std::string(source->offer.target) == "text/uri-list") {
    gchar** uris = g_uri_list_extract_uris(source->offer.data.c_str());
    gtk_selection_data_set_uris(selection, uris);
    g_strfreev(uris);
  } else {
    gtk_selection_data_set_text(selection, source->offer.data.c_str(), -1);
  }
}

// A second top-level window whose whole area starts a drag of `offer`.
GtkWidget* make_source(Source& source, int x, int y) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quelle");
  // GTK sizes windows in logical pixels, so dividing by kScale makes the source 200 physical
  // pixels square at any scale.
  gtk_window_set_default_size(GTK_WINDOW(window), 200 / kScale, 200 / kScale);
  // Screen coordinates from window_geometry are physical, so they are divided back to logical ones
  // for gtk_window_move.
  gtk_window_move(GTK_WINDOW(window), x / kScale, y / kScale);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry entry = {const_cast<gchar*>(source.offer.target), 0, 0};
  // The whole event box starts a copy drag when button 1 is pressed and moved, offering only
  // `offer.target`.
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &entry, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), &source);
  gtk_widget_show_all(window);
  source.window = window;
  return window;
}

class DropFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const XSession& x = x_session();
    if (!x.ok) GTEST_SKIP() << x.reason;
    // GDK_SCALE makes GTK lay out windows at the integer scale, so logical sizes below are divided
    // by kScale.
    if (kScale != 1) setenv("GDK_SCALE", std::to_string(kScale).c_str(), 1);
    host.pages["/index.html"] = {"text/html", kPage};
    spec.label = "main";
    spec.title = "Ziel";
    // 800 / 2 = 400 logical pixels at scale 2 still gives the 800 physical pixels checked in
    // run_drag.
    spec.width = 800.0 / kScale;
    spec.height = 600.0 / kScale;
    spec.start_url = "kelvaro://localhost/";
  }

  // Drags from the source window to `path` (a list of screen points), then releases.
  void drag_along(const std::vector<std::pair<int, int>>& path, bool release = true) {
    auto [sx, sy] = path.front();
    xdotool({"mousemove", std::to_string(sx), std::to_string(sy)});
    std::this_thread::sleep_for(200ms);
    xdotool({"mousedown", "1"});
    // Each leg moves in eight equal steps. From (100, 100) to (180, 100), the first step lands on
    // 110 and the last on 180. Each step waits 40 ms and each leg ends with 300 ms, so GTK sees
    // motion events at each point.
    for (size_t i = 1; i < path.size(); ++i) {
      auto [fx, fy] = path[i - 1];
      auto [tx, ty] = path[i];
      for (int step = 1; step <= 8; ++step) {
        xdotool({"mousemove", std::to_string(fx + (tx - fx) * step / 8),
                 std::to_string(fy + (ty - fy) * step / 8)});
        std::this_thread::sleep_for(40ms);
      }
      std::this_thread::sleep_for(300ms);
    }
    // With `release` false the button stays down and the drag is left unfinished.
    if (release) xdotool({"mouseup", "1"});
  }

  json page_href() {
    // Counting from the current message count makes wait_message skip any older "href:" message.
    size_t from = host.message_count();
    platform.post_to_main([this] { platform.eval_script("main", "report('href', location.href)"); });
    auto m = host.wait_message("href:", 10s, from);
    // Skips the five characters of "href:" and parses the JSON string after them.
    return m ? json::parse(m->text.substr(5)) : json();
  }

  void run_drag(const Offer& offer,
                const std::function<void(const Geometry& target)>& drag) {
    // The source's address is passed to its drag-data-get handler, so it has to live until the
    // scenario has ended.
    Source source{nullptr, offer};
    run_scenario(
        platform, [&] { ASSERT_TRUE(platform.create_window(spec, host).ok()); },
        [&] {
          ASSERT_TRUE(host.wait_message("loaded:"));
          auto target = find_window("Ziel");
          ASSERT_TRUE(target);
          auto where = window_geometry(*target);
          ASSERT_TRUE(where);
          // 800 x 600 physical pixels whatever the scale, so positions tell the scale apart.
          EXPECT_EQ(where->width, 800);
          EXPECT_EQ(where->height, 600);
          // The source stands right of the target, or below it when there is no room.
          int sx = where->x + where->width + 40, sy = where->y;
          // A screen 1280 pixels wide is assumed. With the target at x = 0, sx = 840 and 840 + 200
          // fits. With the target at x = 400, sx = 1240 overflows, so the source goes 40 pixels
          // below the target.
          if (sx + 200 > 1280) sx = where->x, sy = where->y + where->height + 40;
          on_main(platform, [&] { return make_source(source, sx, sy) != nullptr; });
          ASSERT_TRUE(find_window("Quelle"));
          std::this_thread::sleep_for(300ms);
          drag(*where);
        });
    if (source.window) gtk_widget_destroy(source.window);
  }

  std::pair<int, int> source_point() {
    auto w = find_window("Quelle");
    auto g = w ? window_geometry(*w) : std::nullopt;
    // The middle of the 200 by 200 source window, where a press starts the drag.
    return g ? std::pair{g->x + 100, g->y + 100} : std::pair{0, 0};
  }

  GtkPlatform platform{GtkPlatformOptions{}};
  TestHost host;
  WindowSpec spec;
};

// The scaled run gets test names of its own.
#if KZV_TEST_SCALE == 1
#define DROP_SUITE DropTest
#define DROP_OFFER DropOffer
#else
#define DROP_SUITE ScaledDropTest
#define DROP_OFFER ScaledDropOffer
#endif
class DROP_SUITE : public DropFixture {};

struct DropCase {
  const char* name;
  Offer offer;
  std::vector<std::string> paths;
};

// Makes gtest print a case by its name instead of its bytes.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DROP_OFFER : public DropFixture, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DROP_OFFER, ADropReportsEnterOverAndDropWithPathsAndPhysicalPositions) {
  const DropCase& c = GetParam();
  json href_after;
  run_drag(c.offer, [&](const Geometry& target) {
    // Offsets from the window's corner are physical, so the drop is expected at (300, 200) in the
    // view.
    int tx = target.x + 300, ty = target.y + 200;
    // The pointer passes 40 pixels beyond the drop point and comes back, so motion after the enter
    // yields at least one Over.
    drag_along({source_point(), {tx + 40, ty + 40}, {tx, ty}});
    EXPECT_TRUE(host.wait_drag(DragKind::Drop));
    std::this_thread::sleep_for(300ms);
    href_after = page_href();
  });
  auto drags = host.drags();
  // At least an Enter, one Over and the Drop.
  ASSERT_GE(drags.size(), 3u);
  EXPECT_EQ(drags.front().kind, DragKind::Enter);
  EXPECT_EQ(drags.front().paths, c.paths);
  EXPECT_EQ(drags.back().kind, DragKind::Drop);
  EXPECT_EQ(drags.back().paths, c.paths);
  // The drop point, in the web view's physical pixels (rounding of a scaled pointer aside).
  EXPECT_NEAR(drags.back().position.x, 300, kScale);
  EXPECT_NEAR(drags.back().position.y, 200, kScale);
  size_t overs = 0;
  // Every event between the first and the last must be an Over without paths.
  for (size_t i = 1; i + 1 < drags.size(); ++i) {
    EXPECT_EQ(drags[i].kind, DragKind::Over);
    EXPECT_TRUE(drags[i].paths.empty());
    EXPECT_GE(drags[i].position.x, 0);
    EXPECT_LE(drags[i].position.x, 800);
    ++overs;
  }
  EXPECT_GE(overs, 1u);
  // WebKit never got the drop, so the page was not replaced by the file.
  EXPECT_EQ(href_after, "kelvaro://localhost/");
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DROP_OFFER,
    ::testing::Values(
        DropCase{"UriList",
                 {"text/uri-list", "file:///tmp/eine%20Liste.tsv\r\nfile:///tmp/%C3%BCber.kzv\r\n"},
                 {"/tmp/eine Liste.tsv", "/tmp/über.kzv"}},
        DropCase{"PlainPaths",
                 {"text/plain", "/home/ed/a.tsv\n/home/ed/b c.tsv"},
                 {"/home/ed/a.tsv", "/home/ed/b c.tsv"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DROP_SUITE, ADragThatLeavesEndsWithLeaveAndNoDrop) {
  run_drag({"text/uri-list", "file:///tmp/a.tsv\r\n"}, [&](const Geometry& target) {
    auto from = source_point();
    // Going back to the source carries the pointer off the view with the button still down, which
    // should end in a Leave and never a Drop.
    drag_along({from, {target.x + 300, target.y + 200}, from});
    EXPECT_TRUE(host.wait_drag(DragKind::Leave));
    std::this_thread::sleep_for(300ms);
  });
  auto drags = host.drags();
  ASSERT_GE(drags.size(), 2u);
  EXPECT_EQ(drags.front().kind, DragKind::Enter);
  EXPECT_EQ(drags.front().paths, std::vector<std::string>{"/tmp/a.tsv"});
  EXPECT_EQ(drags.back().kind, DragKind::Leave);
  EXPECT_TRUE(drags.back().paths.empty());
  for (const auto& d : drags) EXPECT_NE(d.kind, DragKind::Drop);
}

TEST_F(DROP_SUITE, WithDropsDisabledTheHostHearsNothing) {
  // No event is expected, so the test waits a fixed 500 ms instead of waiting for one.
  spec.drag_drop_enabled = false;
  run_drag({"text/uri-list", "file:///tmp/a.tsv\r\n"}, [&](const Geometry& target) {
    auto from = source_point();
    drag_along({from, {target.x + 300, target.y + 200}, from});
    std::this_thread::sleep_for(500ms);
  });
  EXPECT_TRUE(host.drags().empty());
}

}  // namespace
}  // namespace kzv::platform::gtk
