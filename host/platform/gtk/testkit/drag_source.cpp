// kzv-gtk-drag-source X Y ITEM...: an undecorated 200 x 200 window titled "Quelle" at X,Y whose
// whole area starts a drag of the items as a uri-list, the way a file manager offers them. An
// item is a file's absolute path, or a URI (anything with "://") offered as it stands, which a
// window that takes only files refuses. It prints "ready" once the window is shown and, when the
// drag has ended, "dropped " and the action the drop ended with: "copy" when the target took the
// items, "none" when it refused them or nothing took the drop. Then it exits (0 when taken, 1
// when not).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> uris;
int exit_code = 1;
bool failed = false;

const char* action_name(GdkDragAction action) {
  switch (action) {
    case GDK_ACTION_COPY: return "copy";
    case GDK_ACTION_MOVE: return "move";
    case GDK_ACTION_LINK: return "link";
    case GDK_ACTION_ASK: return "ask";
    default: return action == 0 ? "none" : "other";
  }
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint,
                      gpointer) {
  std::vector<gchar*> list;
  for (std::string& u : uris) list.push_back(u.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(selection, list.data());
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
  failed = true;
  std::printf("failed %d\n", static_cast<int>(result));
  std::fflush(stdout);
  return TRUE;  // no animation back to the source
}

void on_drag_end(GtkWidget*, GdkDragContext* context, gpointer) {
  // The selected action is only what the target offered while the pointer moved over it; whether
  // the drop itself was taken comes with the target's finish.
  GdkDragAction action = failed || !gdk_drag_drop_succeeded(context)
                             ? GdkDragAction(0)
                             : gdk_drag_context_get_selected_action(context);
  exit_code = action == 0 ? 1 : 0;
  std::printf("dropped %s\n", action_name(action));
  std::fflush(stdout);
  gtk_main_quit();
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: kzv-gtk-drag-source X Y ITEM...\n");
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]).find("://") != std::string::npos) {
      uris.emplace_back(argv[i]);
      continue;
    }
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (!uri) {
      std::fprintf(stderr, "not an absolute path: %s\n", argv[i]);
      return 2;
    }
    uris.emplace_back(uri);
    g_free(uri);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quelle");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  GtkWidget* box = gtk_event_box_new();
  gchar* name = g_path_get_basename(argv[3]);
  GtkWidget* label = gtk_label_new(name);
  g_free(name);
  gtk_container_add(GTK_CONTAINER(box), label);
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry entry = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &entry, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return exit_code;
}
