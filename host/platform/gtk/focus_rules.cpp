#include "host/platform/gtk/focus_rules.h"

#include <gdk/gdk.h>

namespace kzv::platform::gtk {

namespace {

// The keys with which WebKit walks the page's Tab order: Tab, with or without Shift (which X
// reports as ISO_Left_Tab). With Control, Alt or Super held Tab is no walk through the page.
bool walks_the_page(const FocusKey& key) {
  const bool tab_key = key.keyval == GDK_KEY_Tab || key.keyval == GDK_KEY_KP_Tab ||
                       key.keyval == GDK_KEY_ISO_Left_Tab;
  const unsigned others = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK |
                          GDK_HYPER_MASK;
  return tab_key && (key.modifiers & others) == 0;
}

}  // namespace

FocusAnswer answer_focus_request(const FocusRequest& request,
                                 std::optional<uint32_t> handed_back) {
  // Focus coming into the view, and the arrow directions, are GTK's and WebKit's business.
  if (!request.view_has_focus || !request.tab) return FocusAnswer::Pass;
  if (request.key && walks_the_page(*request.key) && handed_back != request.key->time) {
    return FocusAnswer::HandBackKey;
  }
  return FocusAnswer::Keep;
}

}  // namespace kzv::platform::gtk
