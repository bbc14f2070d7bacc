// The keyboard focus of a real window under openbox, moved by real keys: Tab goes round the
// page's controls and never stops on the web view itself, and the focus is back on its control
// when a message box closes.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "host/platform/gtk/gtk_platform.h"
#include "host/platform/gtk/testkit/test_host.h"
#include "host/platform/gtk/testkit/x_session.h"

namespace kzv::platform::gtk {
namespace {

using namespace kzv::gtktest;

// Three buttons; the page reports where its focus is when asked ("where"), and counts the Tab
// presses it sees.
constexpr const char* kButtons = R"HTML(<!doctype html><html><body>
<button id="a">A</button><button id="b">B</button><button id="c">C</button>
<script>
  window.tabs = 0;
  addEventListener('keydown', (e) => { if (e.key === 'Tab') window.tabs++; }, true);
  window.where = () => window.kzvNative.postMessage('where ' +
      (document.activeElement && document.activeElement.id || 'none') + ' ' + document.hasFocus());
  addEventListener('load', () => window.kzvNative.postMessage('loaded'));
</script></body></html>)HTML";

// Nothing in it takes the focus.
constexpr const char* kNoControls = R"HTML(<!doctype html><html><body><p>Text</p>
<script>
  window.tabs = 0;
  addEventListener('keydown', (e) => { if (e.key === 'Tab') window.tabs++; }, true);
  window.where = () => window.kzvNative.postMessage('where ' + window.tabs + ' ' + document.hasFocus());
  addEventListener('load', () => window.kzvNative.postMessage('loaded'));
</script></body></html>)HTML";

class FocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const XSession& x = x_session();
    if (!x.ok) GTEST_SKIP() << x.reason;
    if (!x.window_manager) GTEST_SKIP() << "no window manager (openbox) to give the window the focus";
    spec.label = "main";
    spec.title = "Fokusfenster";
    spec.start_url = "kelvaro://localhost/";
  }

  void with_page(const char* page, const std::function<void()>& script) {
    host.pages["/index.html"] = {"text/html", page};
    run_scenario(
        platform, [&] { ASSERT_TRUE(platform.create_window(spec, host).ok()); },
        [&] {
          ASSERT_TRUE(host.wait_message("loaded"));
          auto window = find_window(spec.title);
          ASSERT_TRUE(window);
          ASSERT_TRUE(wait_until([&] { return active_is(*window); }))
              << "the window never got the focus";
          this->window = *window;
          script();
        });
  }

  static bool active_is(const std::string& window) {
    return run_command({"xdotool", "getactivewindow"}).out.find(window) == 0;
  }

  // What the page says once it has had every key pressed so far: its focused element's id (or
  // the number of Tab presses it saw) and whether the document has the focus.
  std::string where() {
    size_t from = host.message_count();
    platform.post_to_main([this] { platform.eval_script("main", "window.where()"); });
    auto m = host.wait_message("where ", 10s, from);
    return m ? m->text.substr(6) : "(no answer)";
  }

  // Presses `key` and waits until the page's answer is `expected`.
  void press_until(const std::string& key, const std::string& expected) {
    ASSERT_TRUE(xdotool({"key", key}));
    std::string seen;
    EXPECT_TRUE(wait_until([&] { return (seen = where()) == expected; }, 10s))
        << key << ": the page says " << seen << ", not " << expected;
  }

  // The window's GTK focus widget; on the main thread.
  GtkWidget* focus_widget() {
    GtkWindow* w = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), spec.title.c_str()) == 0) {
        w = GTK_WINDOW(l->data);
      }
    }
    g_list_free(all);
    return w ? gtk_window_get_focus(w) : nullptr;
  }

  // The type of the window's GTK focus widget.
  std::string gtk_focus() {
    return on_main(platform, [this]() -> std::string {
      GtkWidget* focus = focus_widget();
      return focus ? G_OBJECT_TYPE_NAME(focus) : "none";
    });
  }

  GtkPlatform platform{GtkPlatformOptions{}};
  TestHost host;
  WindowSpec spec;
  std::string window;
};

TEST_F(FocusTest, TabGoesRoundThePageBothWays) {
  with_page(kButtons, [&] {
    // Tab from the page's last control goes to its first, Shift+Tab from the first to the last;
    // the document keeps the focus all the way.
    for (const auto& [key, expected] : std::vector<std::pair<std::string, std::string>>{
             {"Tab", "a true"}, {"Tab", "b true"}, {"Tab", "c true"}, {"Tab", "a true"},
             {"Tab", "b true"}, {"shift+Tab", "a true"}, {"shift+Tab", "c true"},
             {"shift+Tab", "b true"}}) {
      press_until(key, expected);
    }
    EXPECT_EQ(gtk_focus(), "WebKitWebView");
  });
}

TEST_F(FocusTest, TheWebViewsAccessibleObjectSaysItIsAvailable) {
  // A screen reader hears the web view's object first when the window becomes active; one that
  // reports no state is called unavailable.
  with_page(kButtons, [&] {
    const auto states = on_main(platform, [this]() -> std::vector<std::string> {
      GtkWidget* focus = focus_widget();
      if (!focus) return {"no focus widget"};
      AtkStateSet* set = atk_object_ref_state_set(gtk_widget_get_accessible(focus));
      std::vector<std::string> missing;
      for (AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING}) {
        if (!atk_state_set_contains_state(set, state)) missing.emplace_back(atk_state_type_get_name(state));
      }
      g_object_unref(set);
      return missing;
    });
    EXPECT_EQ(states, std::vector<std::string>{});
  });
}

TEST_F(FocusTest, APageWithoutControlsSeesATabTwiceAndNoMore) {
  with_page(kNoControls, [&] {
    // The press runs out of the page at once and is handed back to it once, which the page gives
    // up again; handed back without end, the count would run away and the loop never rest.
    ASSERT_TRUE(xdotool({"key", "Tab"}));
    std::string seen;
    ASSERT_TRUE(wait_until([&] { return (seen = where()).rfind("2 ", 0) == 0; })) << seen;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(where().substr(0, 2), "2 ");
    EXPECT_EQ(gtk_focus(), "WebKitWebView");
  });
}

TEST_F(FocusTest, TheFocusIsBackOnItsControlWhenAMessageBoxCloses) {
  with_page(kButtons, [&] {
    press_until("Tab", "a true");
    press_until("Tab", "b true");
    std::packaged_task<std::optional<int>()> ask([this] {
      MessageSpec m;
      m.window_label = "main";
      m.title = "Nachricht";
      m.message = "meow";
      m.buttons = {{kButtonOk, ""}};
      return platform.message_box(m);
    });
    auto answer = ask.get_future();
    std::thread(std::move(ask)).detach();
    auto box = find_window("Nachricht");
    ASSERT_TRUE(box);
    ASSERT_TRUE(wait_until([&] { return active_is(*box); })) << "the message box never got the focus";
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get(), kButtonOk);
    ASSERT_TRUE(wait_until([&] { return active_is(window); })) << "the window never got the focus back";
    std::string seen;
    EXPECT_TRUE(wait_until([&] { return (seen = where()) == "b true"; })) << seen;
    EXPECT_EQ(gtk_focus(), "WebKitWebView");
    press_until("Tab", "c true");
  });
}

}  // namespace
}  // namespace kzv::platform::gtk
