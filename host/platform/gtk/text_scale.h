// The window's first size under the desktop's text scale. WebKitGTK zooms every page by the
// screen's font resolution over 96 dpi (the resolution GTK derives from `gtk-xft-dpi` and
// GDK_DPI_SCALE), so a window of the configured size would show the page smaller than it was
// laid out for; the window grows by the same factor instead.
#pragma once

#include <optional>

namespace kzv::platform::gtk {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The zoom that the web view applies for a screen font resolution of `dpi`; 1 when the
// resolution is unknown (GTK reports it as -1).
double text_scale_zoom(double dpi);

// The configured `size` times `zoom`, rounded to whole pixels. A window that grows stays within
// `work_area` (the monitor's room without panels, when known), though never smaller than
// `size`; at a zoom of 1 the size is the configured one.
WindowSize first_window_size(WindowSize size, double zoom, std::optional<WindowSize> work_area);

}  // namespace kzv::platform::gtk
