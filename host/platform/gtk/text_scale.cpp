/*
 * Turns the screen's font resolution into the page zoom and scales the window's first size by it.
 */
#include "host/platform/gtk/text_scale.h"

#include <algorithm>
#include <cmath>

namespace kzv::platform::gtk {

namespace {
constexpr double kBaseDpi = 96.0;
}

double text_scale_zoom(double dpi) {
  // Non-finite or non-positive dpi, such as GTK's -1, means no zoom; 120 dpi gives 1.25.
  if (!std::isfinite(dpi) || dpi <= 0) return 1.0;
  return dpi / kBaseDpi;
}

WindowSize first_window_size(WindowSize size, double zoom, std::optional<WindowSize> work_area) {
  if (!std::isfinite(zoom) || zoom <= 0 || zoom == 1.0) return size;
  WindowSize scaled{static_cast<int>(std::lround(size.width * zoom)),
                    static_cast<int>(std::lround(size.height * zoom))};
  if (work_area) {
    // Only a grown side is capped: at zoom 1.5, 800x600 in a 1280x800 work area becomes 1200x800,
    // never below the configured size.
    if (scaled.width > size.width) {
      scaled.width = std::max(size.width, std::min(scaled.width, work_area->width));
    }
    if (scaled.height > size.height) {
      scaled.height = std::max(size.height, std::min(scaled.height, work_area->height));
    }
  }
  return scaled;
}

}  // namespace kzv::platform::gtk
