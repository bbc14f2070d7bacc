#include "host/platform/gtk/resize_border.h"

#include <iterator>
#include <tuple>

namespace kzv::platform::gtk {

namespace {

// Logical pixels: the band along each edge, and the square taken at each corner.
constexpr int kResizeBand = 5;
constexpr int kResizeCorner = 12;

struct Handle {
  GdkWindowEdge edge;
  GtkAlign halign, valign;
  int width, height;  // -1: as long as the window's side
  const char* cursor;
  GdkCursorType fallback;  // for displays whose cursor theme lacks the named one
};

constexpr Handle kHandles[] = {
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kResizeBand, "n-resize",
     GDK_TOP_SIDE},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kResizeBand, "s-resize",
     GDK_BOTTOM_SIDE},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kResizeBand, -1, "w-resize",
     GDK_LEFT_SIDE},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kResizeBand, -1, "e-resize",
     GDK_RIGHT_SIDE},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kResizeCorner, kResizeCorner,
     "nw-resize", GDK_TOP_LEFT_CORNER},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kResizeCorner, kResizeCorner,
     "ne-resize", GDK_TOP_RIGHT_CORNER},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kResizeCorner, kResizeCorner,
     "sw-resize", GDK_BOTTOM_LEFT_CORNER},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kResizeCorner, kResizeCorner,
     "se-resize", GDK_BOTTOM_RIGHT_CORNER},
};
static_assert(std::size(kHandles) == std::tuple_size_v<decltype(ResizeBorder::handles)>);

const Handle& handle_of(GtkWidget* widget) {
  return kHandles[GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "kzv-resize-handle"))];
}

void on_handle_realize(GtkWidget* widget, gpointer) {
  const Handle& h = handle_of(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkCursor* cursor = gdk_cursor_new_from_name(display, h.cursor);
  if (!cursor) cursor = gdk_cursor_new_for_display(display, h.fallback);
  // A handle draws nothing and has no window of its own: the overlay gives each of its children
  // a window of the child's size, and that one carries the cursor.
  gdk_window_set_cursor(gtk_widget_get_window(widget), cursor);
  if (cursor) g_object_unref(cursor);
}

gboolean on_handle_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* border = static_cast<ResizeBorder*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    gtk_window_begin_resize_drag(border->window, handle_of(widget).edge,
                                 static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
  }
  return TRUE;  // a press in the band never reaches the page
}

// Only a resizable window that is neither maximised nor full-screen is resized from its edges.
void update(ResizeBorder& border, GdkWindowState state) {
  bool active = border.resizable &&
                !(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN));
  for (GtkWidget* handle : border.handles) gtk_widget_set_visible(handle, active);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  update(*static_cast<ResizeBorder*>(data), event->new_window_state);
  return FALSE;
}

}  // namespace

void install_resize_border(ResizeBorder& border, GtkWindow* window, GtkWidget* content,
                           bool resizable) {
  border.window = window;
  border.resizable = resizable;
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  for (size_t i = 0; i < border.handles.size(); ++i) {
    const Handle& h = kHandles[i];
    GtkWidget* handle = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(handle), FALSE);
    gtk_widget_set_halign(handle, h.halign);
    gtk_widget_set_valign(handle, h.valign);
    gtk_widget_set_size_request(handle, h.width, h.height);
    gtk_widget_add_events(handle, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_object_set_data(G_OBJECT(handle), "kzv-resize-handle", GINT_TO_POINTER(static_cast<int>(i)));
    g_signal_connect(handle, "realize", G_CALLBACK(on_handle_realize), nullptr);
    g_signal_connect(handle, "button-press-event", G_CALLBACK(on_handle_press), &border);
    // Shown only while the window can be resized from its edges, never by a show-all.
    gtk_widget_set_no_show_all(handle, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), handle);
    border.handles[i] = handle;
  }
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show(overlay);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &border);
  update(border, GdkWindowState(0));
}

}  // namespace kzv::platform::gtk
