#include "host/platform/gtk/text_scale.h"

#include <gtest/gtest.h>

namespace kzv::platform::gtk {
namespace {

TEST(TextScaleZoom, IsTheFontResolutionOver96Dpi) {
  EXPECT_DOUBLE_EQ(text_scale_zoom(96), 1.0);
  EXPECT_DOUBLE_EQ(text_scale_zoom(120), 1.25);
  EXPECT_DOUBLE_EQ(text_scale_zoom(144), 1.5);
  // GTK reports an unknown resolution as -1.
  EXPECT_DOUBLE_EQ(text_scale_zoom(-1), 1.0);
  EXPECT_DOUBLE_EQ(text_scale_zoom(0), 1.0);
}

TEST(FirstWindowSize, GrowsWithTheZoomWithinTheWorkArea) {
  const WindowSize page{800, 600};
  struct Case {
    double zoom;
    std::optional<WindowSize> work_area;
    WindowSize expected;
  };
  const Case cases[] = {
      {1.0, WindowSize{1280, 1024}, {800, 600}},
      // at 1.0 a work area smaller than the window changes nothing either
      {1.0, WindowSize{640, 480}, {800, 600}},
      {1.25, WindowSize{1280, 1024}, {1000, 750}},
      {1.5, WindowSize{1280, 1024}, {1200, 900}},
      {1.5, std::nullopt, {1200, 900}},
      // cut to the work area, side by side
      {1.5, WindowSize{1280, 800}, {1200, 800}},
      {2.0, WindowSize{1280, 1024}, {1280, 1024}},
      // but never below the configured size
      {1.5, WindowSize{700, 500}, {800, 600}},
      {1.1, WindowSize{1280, 1024}, {880, 660}},
      // a smaller text scale shrinks the window with the page
      {0.8, WindowSize{1280, 1024}, {640, 480}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_window_size(page, c.zoom, c.work_area), c.expected) << "zoom " << c.zoom;
  }
}

}  // namespace
}  // namespace kzv::platform::gtk
