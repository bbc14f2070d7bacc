#include "host/platform/gtk/gtk_platform.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "host/platform/gtk/internal.h"
#include "host/platform/gtk/text_scale.h"
#include "host/util/spin.h"

namespace kzv::platform::gtk {

namespace {

// Answers every credential call with an error when the program was built without a store, so a
// missing store is never mistaken for an empty one.
class NoCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(const std::string&) override { return missing(); }
  Result<void> set(const std::string&, const std::string&) override { return missing(); }
  Result<void> remove(const std::string&) override { return missing(); }

 private:
  static Error missing() { return err("no credential store is available"); }
};

gboolean drain_queue(gpointer data) {
  auto* impl = static_cast<GtkPlatform::Impl*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(impl->queue_mu);
    batch.swap(impl->queue);
    impl->queue_source = 0;
  }
  for (auto& fn : batch) {
    if (fn) fn();
  }
  return G_SOURCE_REMOVE;
}

// The loop's poll while it is to stay awake (stay_awake). Instead of sleeping in the kernel
// until one of its files is ready, the loop looks at them without blocking, a little more than
// a microsecond apart, for a slice of at most kAwakeSlice; then it goes round once, so that it
// still sees its timers, and once the watch has passed it sleeps as before. Every source that
// another thread makes ready wakes the context through one of these files.
// Watching here, with the context's lock let go, keeps that lock free for WebKit's IPC thread,
// which sets its source ready under it: a loop kept going round by an idle source held the lock
// most of the time and slept on it about once a call. The pause between two looks keeps the
// watch from being a stream of system calls, which on a virtual machine slows the threads of
// the other processes too, the web process's among them.
constexpr gint64 kAwakeSlice = 50;  // microseconds
constexpr int kPausesBetweenLooks = 32;
// Main thread only, like the loop that reads it; 0 while no loop of ours runs.
gint64 awake_until = 0;
GPollFunc plain_poll = nullptr;

gint awake_poll(GPollFD* fds, guint count, gint timeout_ms) {
  const gint64 now = g_get_monotonic_time();
  if (timeout_ms == 0 || now >= awake_until) return plain_poll(fds, count, timeout_ms);
  gint64 end = now + std::min(awake_until - now, kAwakeSlice);
  if (timeout_ms > 0) end = std::min(end, now + gint64{timeout_ms} * 1000);
  for (;;) {
    const gint ready = plain_poll(fds, count, 0);
    if (ready != 0 || g_get_monotonic_time() >= end) return ready;
    for (int i = 0; i < kPausesBetweenLooks; ++i) cpu_relax();
  }
}

// GTK 3 names the application object it shows over AT-SPI after the program name
// (g_get_prgname), which here is the identifier; GTK 4 names it after the application name. The
// one instance's class is made to answer the application name, as GTK 4 does, so that assistive
// technology reads "VeltraneDB Kelvaro" while the window class stays the identifier.
void name_accessible_application() {
  AtkObject* root = atk_get_root();
  if (!root || std::string_view(G_OBJECT_TYPE_NAME(root)) != "GtkToplevelAccessible") return;
  ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject*) -> const gchar* {
    return g_get_application_name();
  };
}

// Starts GTK once for the process, naming the program first. The program name must be set
// before GTK starts: GDK takes it when it opens the display (else it makes one of the binary's
// name, "kzv" or "kzv-local"), and every window's class and the Wayland application id are made
// of it. The class is set after, since starting GTK replaces it with a capitalised copy of the
// program name ("Com.veltranedb…"); the identifier exactly, for both halves of WM_CLASS, is the
// one spelling by which a desktop matches a window to its entry "<identifier>.desktop".
bool ensure_gtk(const GtkPlatformOptions& options) {
  static bool ready = [&] {
    if (!options.program_name.empty()) g_set_prgname(options.program_name.c_str());
    if (!options.application_name.empty()) g_set_application_name(options.application_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return false;
    if (!options.program_name.empty()) gdk_set_program_class(options.program_name.c_str());
    if (!options.application_name.empty()) name_accessible_application();
    return true;
  }();
  return ready;
}

std::string display_name() {
  const char* d = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if (d && *d) return d;
  if (w && *w) return w;
  return "(none)";
}

// Sends what GTK still holds for the X server (a closed window's unmap), since nothing may
// iterate the loop again.
void flush_display() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  GtkPlatform::Impl* impl = entry->impl;
  cancel_drop_state(*entry);
  cancel_focus_state(*entry);
  // The view and its content manager may outlive the entry for a moment; nothing of theirs may
  // call back into it.
  if (entry->view) {
    g_signal_handlers_disconnect_by_data(entry->view, entry);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(entry->view),
                                         entry);
  }
  g_signal_handlers_disconnect_by_data(entry->window, &entry->resize);
  g_signal_handlers_disconnect_by_data(entry->window, entry);
  std::string label = entry->label;
  // The entry is freed here: nothing of it may be touched afterwards.
  impl->windows.erase(label);
  if (impl->windows.empty() && impl->loop) g_main_loop_quit(impl->loop);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    entry->button_down = true;
    entry->press_button = event->button;
    entry->press_x_root = event->x_root;
    entry->press_y_root = event->y_root;
    entry->press_time = event->time;
  }
  return FALSE;  // the page gets every press as usual
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (event->button == entry->press_button) entry->button_down = false;
  return FALSE;
}

std::string theme_name() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return "light";
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  bool dark = prefer_dark || (name.size() >= 5 && (name.ends_with("-dark") ||
                                                   name.ends_with("-Dark") ||
                                                   name.ends_with(":dark")));
  return dark ? "dark" : "light";
}

}  // namespace

WindowEntry* GtkPlatform::Impl::find(const std::string& label) const {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

WindowEntry* GtkPlatform::Impl::find(WebKitWebView* view) const {
  for (auto& [label, entry] : windows) {
    if (entry->view == view) return entry.get();
  }
  return nullptr;
}

GtkWindow* GtkPlatform::Impl::window_of(const std::string& label) const {
  WindowEntry* entry = find(label);
  return entry ? GTK_WINDOW(entry->window) : nullptr;
}

GtkPlatform::GtkPlatform(GtkPlatformOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  if (!impl_->options.credentials) impl_->options.credentials = std::make_unique<NoCredentialStore>();
  impl_->main_thread = std::this_thread::get_id();
}

GtkPlatform::~GtkPlatform() {
  {
    std::lock_guard lock(impl_->queue_mu);
    if (impl_->queue_source) g_source_remove(impl_->queue_source);
    impl_->queue_source = 0;
  }
  impl_->ended = true;
  while (!impl_->windows.empty()) {
    // Destroying the widget runs on_window_destroy, which drops the entry.
    GtkWidget* w = impl_->windows.begin()->second->window;
    gtk_widget_destroy(w);
  }
  std::deque<std::function<void()>> rest;
  {
    std::lock_guard lock(impl_->queue_mu);
    rest.swap(impl_->queue);
  }
  rest.clear();
  flush_display();
  if (impl_->loop) g_main_loop_unref(impl_->loop);
}

Result<void> GtkPlatform::run(std::function<void()> ready) {
  impl_->main_thread = std::this_thread::get_id();
  if (!ensure_gtk(impl_->options)) return err("cannot open display " + display_name());
  if (!impl_->loop) impl_->loop = g_main_loop_new(nullptr, FALSE);
  impl_->ended = false;
  impl_->running = true;
  post_to_main(std::move(ready));
  plain_poll = g_main_context_get_poll_func(nullptr);
  g_main_context_set_poll_func(nullptr, awake_poll);
  g_main_loop_run(impl_->loop);
  g_main_context_set_poll_func(nullptr, plain_poll);
  awake_until = 0;
  impl_->running = false;
  impl_->ended = true;
  // No one can answer a dialog any more: destroying it releases its waiting thread.
  while (!impl_->dialogs.empty()) gtk_widget_destroy(*impl_->dialogs.begin());
  flush_display();
  // Whatever is still queued will never run: dropping it answers any dialog waiting on it.
  std::deque<std::function<void()>> rest;
  {
    std::lock_guard lock(impl_->queue_mu);
    rest.swap(impl_->queue);
    if (impl_->queue_source) g_source_remove(impl_->queue_source);
    impl_->queue_source = 0;
  }
  rest.clear();
  return {};
}

void GtkPlatform::quit() {
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

void GtkPlatform::post_to_main(std::function<void()> fn) {
  std::lock_guard lock(impl_->queue_mu);
  impl_->queue.push_back(std::move(fn));
  if (!impl_->queue_source) {
    // One source per batch keeps the functions in posting order.
    impl_->queue_source = g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, impl_.get(), nullptr);
  }
}

void GtkPlatform::stay_awake(std::chrono::microseconds watch) {
  if (watch.count() <= 0 || !impl_->running) return;
  awake_until = std::max(awake_until, g_get_monotonic_time() + watch.count());
}

namespace {

// The room of the monitor that a new window opens on, without the desktop's panels: the primary
// monitor, or the first when none is marked primary.
std::optional<WindowSize> work_area(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return WindowSize{area.width, area.height};
}

}  // namespace

Result<void> GtkPlatform::create_window(const WindowSpec& spec, WebViewHost& host) {
  if (!ensure_gtk(impl_->options)) return err("cannot open display " + display_name());
  if (impl_->windows.count(spec.label)) return err("a window labelled " + spec.label + " exists");
  if (!spec.data_directory.empty() &&
      g_mkdir_with_parents(spec.data_directory.c_str(), 0700) != 0) {
    return err("cannot create the web view's data folder " + spec.data_directory + ": " +
               g_strerror(errno));
  }

  auto owned = std::make_unique<WindowEntry>();
  WindowEntry& entry = *owned;
  entry.label = spec.label;
  entry.host = &host;
  entry.impl = impl_.get();
  entry.resizable = spec.resizable;

  auto view = make_web_view(*impl_, entry, spec);
  if (!view) return std::move(view).take_error();
  entry.view = *view;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry.window = window;
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  // The web view zooms its pages by the desktop's text scale; the window grows by the same factor,
  // so that the page keeps the room it is laid out for.
  const WindowSize first = first_window_size(
      {static_cast<int>(spec.width), static_cast<int>(spec.height)},
      text_scale_zoom(gdk_screen_get_resolution(gtk_widget_get_screen(window))),
      work_area(gtk_widget_get_display(window)));
  gtk_window_set_default_size(GTK_WINDOW(window), first.width, first.height);
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), spec.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focus);
  if (spec.icon_rgba && spec.icon_width && spec.icon_height) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(spec.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8,
                                               spec.icon_width, spec.icon_height,
                                               spec.icon_width * 4, nullptr, nullptr);
    // The window keeps its own copy, so the caller's pixels need not outlive it.
    GdkPixbuf* copy = gdk_pixbuf_copy(icon);
    gtk_window_set_icon(GTK_WINDOW(window), copy);
    g_object_unref(copy);
    g_object_unref(icon);
  }
  install_resize_border(entry.resize, GTK_WINDOW(window), GTK_WIDGET(entry.view), spec.resizable);

  gtk_widget_add_events(GTK_WIDGET(entry.view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(entry.view, "button-press-event", G_CALLBACK(on_button_press), &entry);
  g_signal_connect(entry.view, "button-release-event", G_CALLBACK(on_button_release), &entry);
  if (spec.drag_drop_enabled) connect_drop_target(entry);
  connect_focus_keeping(entry);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), &entry);

  impl_->windows.emplace(spec.label, std::move(owned));
  webkit_web_view_load_uri(entry.view, spec.start_url.c_str());
  if (spec.visible) {
    gtk_widget_show_all(window);
    if (spec.focus) gtk_window_present(GTK_WINDOW(window));
  } else {
    gtk_widget_show(GTK_WIDGET(entry.view));
  }
  return {};
}

void GtkPlatform::eval_script(const std::string& webview_label, const std::string& script) {
  WindowEntry* entry = impl_->find(webview_label);
  if (!entry) return;
  webkit_web_view_evaluate_javascript(entry->view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

bool GtkPlatform::has_window(const std::string& label) const {
  return impl_->find(label) != nullptr;
}

void GtkPlatform::minimize(const std::string& label) {
  if (GtkWindow* w = impl_->window_of(label)) gtk_window_iconify(w);
}

void GtkPlatform::toggle_maximize(const std::string& label) {
  GtkWindow* w = impl_->window_of(label);
  if (!w) return;
  if (gtk_window_is_maximized(w)) {
    gtk_window_unmaximize(w);
  } else {
    gtk_window_maximize(w);
  }
}

void GtkPlatform::close(const std::string& label) {
  // As the system's close button: the window gets its close request and, unless a handler
  // keeps it, is destroyed. Sent directly, because GTK drops a close request for a window
  // whose modal dialog is open, and the page may close its window at any time.
  WindowEntry* entry = impl_->find(label);
  if (!entry) return;
  GtkWidget* window = entry->window;
  GdkEvent* request = gdk_event_new(GDK_DELETE);
  if (GdkWindow* gdk = gtk_widget_get_window(window)) {
    request->any.window = GDK_WINDOW(g_object_ref(gdk));
  }
  request->any.send_event = TRUE;
  g_object_ref(window);
  gboolean kept = gtk_widget_event(window, request);
  gdk_event_free(request);
  if (!kept) gtk_widget_destroy(window);
  g_object_unref(window);
}

void GtkPlatform::start_dragging(const std::string& label) {
  WindowEntry* entry = impl_->find(label);
  if (!entry || !entry->button_down) return;
  gtk_window_begin_move_drag(GTK_WINDOW(entry->window), static_cast<gint>(entry->press_button),
                             static_cast<gint>(entry->press_x_root),
                             static_cast<gint>(entry->press_y_root), entry->press_time);
  // The window manager owns the pointer now and the release will not reach the web view.
  entry->button_down = false;
}

WindowState GtkPlatform::window_state(const std::string& label) const {
  WindowState s;
  WindowEntry* entry = impl_->find(label);
  if (!entry) return s;
  GtkWindow* w = GTK_WINDOW(entry->window);
  GdkWindow* gdk = gtk_widget_get_window(entry->window);
  GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  double scale = gtk_widget_get_scale_factor(entry->window);
  s.scale_factor = scale;
  s.minimized = (st & GDK_WINDOW_STATE_ICONIFIED) != 0;
  s.maximized = gtk_window_is_maximized(w);
  s.fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  s.visible = gtk_widget_get_visible(entry->window) && !s.minimized;
  s.focused = gtk_window_is_active(w);
  s.decorated = gtk_window_get_decorated(w);
  s.resizable = gtk_window_get_resizable(w);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(w, &x, &y);
  gtk_window_get_size(w, &width, &height);
  s.outer_x = s.inner_x = static_cast<int>(x * scale);
  s.outer_y = s.inner_y = static_cast<int>(y * scale);
  s.outer_width = static_cast<unsigned>(width * scale);
  s.outer_height = static_cast<unsigned>(height * scale);
  GtkAllocation alloc;
  gtk_widget_get_allocation(GTK_WIDGET(entry->view), &alloc);
  s.inner_width = static_cast<unsigned>(alloc.width * scale);
  s.inner_height = static_cast<unsigned>(alloc.height * scale);
  s.title = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
  s.theme = theme_name();
  return s;
}

std::optional<int> GtkPlatform::message_box(const MessageSpec& spec) {
  return show_message_box(*impl_, *this, spec);
}

std::optional<std::string> GtkPlatform::save_dialog(const SaveSpec& spec) {
  return show_save_dialog(*impl_, *this, spec);
}

std::optional<std::vector<std::string>> GtkPlatform::open_dialog(const OpenSpec& spec) {
  return show_open_dialog(*impl_, *this, spec);
}

Result<void> GtkPlatform::open_url(const std::string& url,
                                   const std::optional<std::string>& with) {
  return launch_url(url, with);
}

Result<void> GtkPlatform::reveal_item(const std::string& path) {
  return reveal_in_file_manager(path);
}

std::optional<std::string> GtkPlatform::base_folder(int number) const {
  if (!impl_->options.base_folder) return std::nullopt;
  return impl_->options.base_folder(number);
}

CredentialStore& GtkPlatform::credentials() { return *impl_->options.credentials; }

}  // namespace kzv::platform::gtk
