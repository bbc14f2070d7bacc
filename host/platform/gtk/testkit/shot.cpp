// kzv-gtk-shot <out.png> [window-id]: saves a screenshot of the X display (or of one window) as
// PNG, so a test or a developer can look at what the program shows.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kzv-gtk-shot <out.png> [window-id]\n");
    return 2;
  }
  if (!gdk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  int x = 0, y = 0, width = gdk_window_get_width(root), height = gdk_window_get_height(root);
  if (argc > 2) {
    Window id = std::strtoul(argv[2], nullptr, 0);
    GdkWindow* w = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), id);
    if (!w) {
      std::fprintf(stderr, "no such window\n");
      return 1;
    }
    gdk_window_get_origin(w, &x, &y);
    width = gdk_window_get_width(w);
    height = gdk_window_get_height(w);
  }
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x, y, width, height);
  if (!shot) {
    std::fprintf(stderr, "cannot read the screen\n");
    return 1;
  }
  GError* error = nullptr;
  if (!gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  return 0;
}
