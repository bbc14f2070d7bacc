// The keyboard focus of a window's page as the toolkit hands it on: at the ends of the page's
// Tab order (focus_rules.h) the web view keeps it, and the Tab that ran out of the order goes
// back to the page, which starts over at its other end; and when the window has the keyboard
// back (a dialog of the program closed, a drop from another program's window, the editor
// coming back from elsewhere), the page's focused control is focused anew, so that assistive
// technology hears it again.
#include "host/platform/gtk/focus_rules.h"
#include "host/platform/gtk/internal.h"

namespace kzv::platform::gtk {

namespace {

gboolean hand_back_key(gpointer data) {
  auto& focus = static_cast<WindowEntry*>(data)->focus;
  GdkEvent* key = focus.pending_key;
  focus.pending_key = nullptr;
  focus.hand_back_source = 0;
  if (key) {
    gtk_widget_event(GTK_WIDGET(static_cast<WindowEntry*>(data)->view), key);
    gdk_event_free(key);
  }
  return G_SOURCE_REMOVE;
}

// The view's "focus" signal, asked before GTK's own handler: GTK asks it once when WebKit gives
// the focus up at the end of the page, and once more for the Tab key that the page left
// unhandled then.
gboolean on_view_focus(GtkWidget* view, GtkDirectionType direction, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  FocusRequest request;
  request.view_has_focus = gtk_widget_is_focus(view);
  request.tab = direction == GTK_DIR_TAB_FORWARD || direction == GTK_DIR_TAB_BACKWARD;
  GdkEvent* current = gtk_get_current_event();
  if (current && current->type == GDK_KEY_PRESS) {
    request.key = FocusKey{current->key.keyval, current->key.state, current->key.time};
  }
  const FocusAnswer answer = answer_focus_request(request, entry.focus.handed_back);
  if (answer == FocusAnswer::HandBackKey && !entry.focus.hand_back_source) {
    // Sent once GTK is done with this press, never from inside its handling.
    entry.focus.handed_back = request.key->time;
    entry.focus.pending_key = gdk_event_copy(current);
    entry.focus.hand_back_source = g_idle_add(hand_back_key, &entry);
  }
  if (current) gdk_event_free(current);
  return answer == FocusAnswer::Pass ? FALSE : TRUE;
}

// The web view's own accessible object stands between the window and the page's tree, and once
// the page's tree is plugged into it, the accessibility bridge has it report the states of the
// tree's root, which are none: a screen reader that lands on it as the window becomes active
// (the toolkit focuses the web view first) calls it unavailable ("grayed") before the page's
// control is heard. It reports what its widget is, as every other widget's object does. The
// bridge puts its own state function in place when it plugs the tree in, so ours goes on top
// again whenever it is no longer there.
AtkStateSet* (*toolkit_view_states)(AtkObject*) = nullptr;

AtkStateSet* view_states(AtkObject* object) {
  AtkStateSet* states = toolkit_view_states(object);
  auto* view = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(object), "kzv-view"));
  if (!view || atk_state_set_contains_state(states, ATK_STATE_DEFUNCT)) return states;
  if (gtk_widget_is_sensitive(view)) {
    atk_state_set_add_state(states, ATK_STATE_ENABLED);
    atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
  }
  if (gtk_widget_get_visible(view)) atk_state_set_add_state(states, ATK_STATE_VISIBLE);
  if (gtk_widget_get_mapped(view)) atk_state_set_add_state(states, ATK_STATE_SHOWING);
  return states;
}

void keep_view_states(AtkObject* object) {
  AtkObjectClass* type = ATK_OBJECT_GET_CLASS(object);
  if (type->ref_state_set != view_states) {
    toolkit_view_states = type->ref_state_set;
    type->ref_state_set = view_states;
  }
}

void give_view_accessible_states(WebKitWebView* view) {
  AtkObject* object = gtk_widget_get_accessible(GTK_WIDGET(view));
  if (!object) return;
  // A weak link: the object may outlive its view, and then reports only what the toolkit says.
  g_object_set_data(G_OBJECT(object), "kzv-view", view);
  g_object_weak_ref(
      G_OBJECT(view),
      [](gpointer object, GObject*) { g_object_set_data(G_OBJECT(object), "kzv-view", nullptr); },
      object);
  keep_view_states(object);
}

// The page's tree is plugged in as the page loads.
void on_view_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) keep_view_states(gtk_widget_get_accessible(GTK_WIDGET(view)));
}

// The page's focused control, focused anew, with its ring as it was and where it was. The
// toolkit tells assistive technology that the window is active again, and of the web view only
// that it is the window's focus widget; WebKit tells it of a control only when the page's
// focus moves, which it did not while the window was in the background: a screen reader would
// stay on the window, and the next Tab would start from wherever it looked then.
constexpr const char* kRefocusScript = R"JS((function () {
  var e = document.activeElement;
  if (!e || e === document.body || e === document.documentElement || !document.hasFocus()) return;
  var ring = e.matches(':focus-visible');
  e.blur();
  e.focus({ preventScroll: true, focusVisible: ring });
})();
)JS";

gboolean refocus_page(gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  entry.focus.refocus_source = 0;
  GtkWindow* window = GTK_WINDOW(entry.window);
  if (gtk_window_is_active(window) && gtk_window_get_focus(window) == GTK_WIDGET(entry.view)) {
    webkit_web_view_evaluate_javascript(entry.view, kRefocusScript, -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

// After the toolkit's own word on the window and its focus widget, which it gives when idle:
// the page's control is the last that assistive technology hears.
void on_window_active(GtkWidget* window, GParamSpec*, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  if (!gtk_window_is_active(GTK_WINDOW(window))) return;
  keep_view_states(gtk_widget_get_accessible(GTK_WIDGET(entry.view)));
  if (entry.focus.refocus_source) return;
  entry.focus.refocus_source = g_idle_add_full(G_PRIORITY_LOW, refocus_page, &entry, nullptr);
}

}  // namespace

void connect_focus_keeping(WindowEntry& entry) {
  give_view_accessible_states(entry.view);
  g_signal_connect(entry.view, "load-changed", G_CALLBACK(on_view_load), nullptr);
  g_signal_connect(entry.view, "focus", G_CALLBACK(on_view_focus), &entry);
  g_signal_connect(entry.window, "notify::is-active", G_CALLBACK(on_window_active), &entry);
}

void cancel_focus_state(WindowEntry& entry) {
  FocusState& focus = entry.focus;
  if (focus.hand_back_source) g_source_remove(focus.hand_back_source);
  focus.hand_back_source = 0;
  if (focus.pending_key) gdk_event_free(focus.pending_key);
  focus.pending_key = nullptr;
  if (focus.refocus_source) g_source_remove(focus.refocus_source);
  focus.refocus_source = 0;
}

}  // namespace kzv::platform::gtk
