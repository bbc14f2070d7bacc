// Drag-and-drop of files from other programs onto the web view, reported to the host as enter,
// over, drop and leave. Drags that start in the page itself (a page dragging its own content)
// are left to WebKit. The drop is answered here and the signal stopped, or WebKit would load the
// dropped file in place of the page.
#include <string>

#include "host/platform/gtk/drop_paths.h"
#include "host/platform/gtk/internal.h"

namespace kzv::platform::gtk {

namespace {

const char* const kTargets[] = {"text/uri-list", "text/plain;charset=utf-8", "text/plain",
                                "UTF8_STRING", "STRING"};

GdkAtom pick_target(GdkDragContext* context) {
  for (const char* name : kTargets) {
    GdkAtom atom = gdk_atom_intern_static_string(name);
    for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next) {
      if (GDK_POINTER_TO_ATOM(l->data) == atom) return atom;
    }
  }
  return GDK_NONE;
}

// A drag is ours when it does not start in the page itself and carries something that may be
// paths.
bool is_foreign_file_drag(GtkWidget* view, GdkDragContext* context) {
  GtkWidget* source = gtk_drag_get_source_widget(context);
  if (source && (source == view || gtk_widget_is_ancestor(source, view))) return false;
  return pick_target(context) != GDK_NONE;
}

Position physical(WindowEntry& entry, int x, int y) {
  double scale = gtk_widget_get_scale_factor(GTK_WIDGET(entry.view));
  return Position{x * scale, y * scale};
}

void emit(WindowEntry& entry, DragKind kind, std::vector<std::string> paths, Position position) {
  DragEvent event{kind, std::move(paths), position};
  entry.host->drag(entry.label, event);
}

void reset(DropState& drop) {
  if (drop.leave_source) g_source_remove(drop.leave_source);
  drop.leave_source = 0;
  drop.context = nullptr;
  drop.entered = false;
  drop.enter_asked = false;
  drop.dropping = false;
  drop.generation++;  // answers still on their way belong to the old drag now
}

void request_data(WindowEntry& entry, GdkDragContext* context, DragKind purpose, guint time) {
  entry.drop.requests.push_back({context, purpose, entry.drop.generation});
  gtk_drag_get_data(GTK_WIDGET(entry.view), context, pick_target(context), time);
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  DropState& drop = entry.drop;
  if (drop.context != context) {
    if (!is_foreign_file_drag(view, context)) return FALSE;  // WebKit's own drag
    reset(drop);
    drop.context = context;
  }
  if (drop.leave_source) {  // back inside before the leave went out
    g_source_remove(drop.leave_source);
    drop.leave_source = 0;
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  drop.last = physical(entry, x, y);
  if (!drop.entered) {
    // The enter event carries the paths: ask for them once and report when they come.
    if (!drop.enter_asked) {
      drop.enter_asked = true;
      request_data(entry, context, DragKind::Enter, time);
    }
  } else {
    emit(entry, DragKind::Over, {}, drop.last);
  }
  return TRUE;
}

gboolean send_leave(gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  DropState& drop = entry.drop;
  drop.leave_source = 0;
  if (drop.dropping) return G_SOURCE_REMOVE;
  bool entered = drop.entered;
  reset(drop);
  if (entered) emit(entry, DragKind::Leave, {}, {});
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  if (entry.drop.context != context) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave just before every drop; only a leave that no drop follows is reported.
  if (!entry.drop.leave_source) entry.drop.leave_source = g_idle_add(send_leave, &entry);
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  DropState& drop = entry.drop;
  if (drop.context != context) {
    if (!is_foreign_file_drag(view, context)) return FALSE;
    reset(drop);
    drop.context = context;
  }
  drop.dropping = true;
  drop.last = physical(entry, x, y);
  request_data(entry, context, DragKind::Drop, time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  DropState& drop = entry.drop;
  if (drop.requests.empty() || drop.requests.front().context != context) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  DropRequest asked = drop.requests.front();
  drop.requests.pop_front();
  if (asked.generation != drop.generation || drop.context != context) return;

  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    std::string list;
    for (gchar** u = uris; *u; ++u) (list += *u) += '\n';
    g_strfreev(uris);
    paths = dropped_paths(list);
  } else if (guchar* text = gtk_selection_data_get_text(selection)) {
    paths = dropped_paths(reinterpret_cast<const char*>(text));
    g_free(text);
  }

  if (!drop.entered) {
    drop.entered = true;
    emit(entry, DragKind::Enter, paths, drop.last);
  }
  if (asked.purpose == DragKind::Drop) {
    Position at = drop.last;
    reset(drop);
    emit(entry, DragKind::Drop, paths, at);
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
  }
}

}  // namespace

void connect_drop_target(WindowEntry& entry) {
  GtkWidget* view = GTK_WIDGET(entry.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &entry);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &entry);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &entry);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &entry);
}

void cancel_drop_state(WindowEntry& entry) { reset(entry.drop); }

}  // namespace kzv::platform::gtk
