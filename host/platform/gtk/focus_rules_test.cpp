#include "host/platform/gtk/focus_rules.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace kzv::platform::gtk {
namespace {

TEST(FocusRequest, OnlyATabThatRanOutOfThePageGoesBackToItOnce) {
  const FocusKey tab{GDK_KEY_Tab, 0, 1000};
  const FocusKey shift_tab{GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, 1000};
  struct Case {
    const char* what;
    FocusRequest request;
    std::optional<uint32_t> handed_back;
    FocusAnswer answer;
  };
  const Case cases[] = {
      // Focus coming into the view from elsewhere, and the arrows, are GTK's.
      {"into the view", {false, true, tab}, {}, FocusAnswer::Pass},
      {"an arrow in the view", {true, false, FocusKey{GDK_KEY_Left, 0, 1000}}, {},
       FocusAnswer::Pass},
      // WebKit giving the focus up at an end of the page: no key is being handled.
      {"the page gives the focus up", {true, true, {}}, {}, FocusAnswer::Keep},
      // The Tab it left unhandled then, either way, and on the keypad.
      {"Tab after the last control", {true, true, tab}, {}, FocusAnswer::HandBackKey},
      {"Shift+Tab before the first", {true, true, shift_tab}, {}, FocusAnswer::HandBackKey},
      {"Shift+Tab as Shift and Tab", {true, true, FocusKey{GDK_KEY_Tab, GDK_SHIFT_MASK, 7}}, 3u,
       FocusAnswer::HandBackKey},
      {"the keypad's Tab", {true, true, FocusKey{GDK_KEY_KP_Tab, GDK_MOD2_MASK, 7}}, {},
       FocusAnswer::HandBackKey},
      // The next press is handed back too; the same press, given up again by a page without a
      // control to take it, is not.
      {"the next press", {true, true, FocusKey{GDK_KEY_Tab, 0, 1001}}, 1000u,
       FocusAnswer::HandBackKey},
      {"the press handed back", {true, true, tab}, 1000u, FocusAnswer::Keep},
      // Tab with Control or Alt is no walk through the page (GTK binds Control+Tab to the focus).
      {"Control+Tab", {true, true, FocusKey{GDK_KEY_Tab, GDK_CONTROL_MASK, 7}}, {},
       FocusAnswer::Keep},
      {"Alt+Shift+Tab",
       {true, true, FocusKey{GDK_KEY_ISO_Left_Tab, GDK_MOD1_MASK | GDK_SHIFT_MASK, 7}}, {},
       FocusAnswer::Keep},
      {"another key", {true, true, FocusKey{GDK_KEY_Return, 0, 7}}, {}, FocusAnswer::Keep},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer_focus_request(c.request, c.handed_back), c.answer) << c.what;
  }
}

}  // namespace
}  // namespace kzv::platform::gtk
