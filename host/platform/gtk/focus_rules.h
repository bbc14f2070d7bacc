// Where the keyboard focus goes when the page's own Tab order has run out. The page is the whole
// window: its title bar holds the first control and its last control ends the window's order,
// so from the last control Tab goes on to the first and Shift+Tab from the first to the last.
// WebKit knows no such wrap: at either end of the page it gives the focus up to the toolkit,
// whose window has nothing else to give it to and puts it on the web view itself, a stop with
// neither name nor ring. Instead the view keeps the focus, and the key that ran out of the
// order goes to the page once more: the page has no focused element at that moment, so WebKit
// starts from its beginning (or, with Shift, its end).
#pragma once

#include <cstdint>
#include <optional>

namespace kzv::platform::gtk {

// A key press the toolkit is handling while it asks the view to move the focus on.
struct FocusKey {
  unsigned keyval = 0;     // GDK key value
  unsigned modifiers = 0;  // GDK modifier mask at the press
  uint32_t time = 0;       // the press's server time
};

// What GTK asks of the web view (its "focus" signal, GtkWidget::focus).
struct FocusRequest {
  bool view_has_focus = false;  // the view is its window's focus widget
  bool tab = false;             // the direction is GTK_DIR_TAB_FORWARD or GTK_DIR_TAB_BACKWARD
  std::optional<FocusKey> key;  // the key press being handled, if the request comes from one
};

enum class FocusAnswer {
  Pass,        // GTK's own handling: the request does not come from the page's end
  Keep,        // the view keeps the focus and nothing more is done
  HandBackKey  // the view keeps the focus and the key goes to the page once more
};

// `handed_back`: the time of the last key press handed back to the page, so the same press is
// never handed back twice (a page without a single control to take it gives it up again).
FocusAnswer answer_focus_request(const FocusRequest& request,
                                 std::optional<uint32_t> handed_back);

}  // namespace kzv::platform::gtk
