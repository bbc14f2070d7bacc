// The resize border of a window without a system frame: a window manager gives an undecorated
// window no handles of its own, so a thin band along the four edges (wider at the corners) shows
// the edge's resize cursor and hands a primary press to the window manager's interactive resize.
#pragma once

#include <gtk/gtk.h>

#include <array>

namespace kzv::platform::gtk {

struct ResizeBorder {
  GtkWindow* window = nullptr;
  bool resizable = true;
  // The four edges, then the four corners (stacked above the edges).
  std::array<GtkWidget*, 8> handles{};
};

// Puts `content` into `window` under the border and connects it. The border lives as long as the
// window; `border` must too.
void install_resize_border(ResizeBorder& border, GtkWindow* window, GtkWidget* content,
                           bool resizable);

}  // namespace kzv::platform::gtk
