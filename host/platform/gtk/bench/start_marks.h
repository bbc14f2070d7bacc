// What both start-up probes share (the program's and the empty web view's): the clock, the
// marks they print for the launcher, and the watch for the first painted frame of a chosen
// element. A mark is one line "kzv-start:<name>:<ms>" on standard output, the time taken from
// CLOCK_MONOTONIC, which the launcher reads in its own process against the moment it started
// the child.
#pragma once

#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kzv::startbench {

inline double mono_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

inline void mark(const std::string& name, double ms) {
  std::printf("kzv-start:%s:%.3f\n", name.c_str(), ms);
  std::fflush(stdout);
}
inline void mark(const std::string& name) { mark(name, mono_ms()); }

// The message prefix of the page-side marker.
inline constexpr const char* kMarkerPrefix = "kzv-start-marker:";

// Injected at document start: waits until an element matching `selector` is in the document,
// then, in the animation frame that first renders it, reports through the native channel the
// page clock and the page's own timings (navigation and every resource with start and end).
inline std::string marker_script(const std::string& selector) {
  return std::string(R"JS((function () {
  var SELECTOR = )JS") + "'" + selector + "'" + R"JS(;
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.kzvNative) return;
  var done = false, found = 0;
  var report = function () {
    var nav = performance.getEntriesByType('navigation')[0] || {};
    handlers.kzvNative.postMessage(')JS" + kMarkerPrefix + R"JS(' + JSON.stringify({
      origin: performance.timeOrigin,
      marks: {
        'page-response': nav.responseEnd || 0,
        'page-dcl': nav.domContentLoadedEventEnd || 0,
        'page-found': found,
        'page-frame': performance.now()
      }
    }));
  };
  var check = function () {
    if (done || !document.querySelector(SELECTOR)) return;
    done = true;
    found = performance.now();
    observer.disconnect();
    requestAnimationFrame(report);
  };
  var observer = new MutationObserver(check);
  observer.observe(document, {childList: true, subtree: true});
  check();
})();
)JS";
}

// Watches one window: marks "mapped" when the window is first mapped, "first-draw" at the web
// view's first draw, and "paint" at the first draw of the web view that follows the page's
// animation frame in which the element was first rendered (the draw that puts that frame on
// screen). The marker message may arrive after that draw, so every draw is remembered until
// then. `on_paint` then runs once.
class PaintWatch {
 public:
  PaintWatch(GtkWidget* toplevel, WebKitWebView* view, std::function<void()> on_paint)
      : on_paint_(std::move(on_paint)) {
    g_signal_connect(toplevel, "map-event", G_CALLBACK(on_map), this);
    g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), this);
  }

  // The page marker arrived (its text after the prefix is a JSON object with the page's time
  // origin, wall clock, and its own marks on the page clock); the page's marks are printed on
  // this process's clock.
  void marker(const std::string& json) {
    if (marker_seen_) return;
    marker_seen_ = true;
    mark("marker");
    timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    double wall_minus_mono = double(wall.tv_sec) * 1e3 + double(wall.tv_nsec) / 1e6 - mono_ms();
    // A flat object of numbers: {"origin":o,"marks":{"name":t,...}}.
    double origin = number_after(json, "\"origin\":");
    size_t at = json.find("\"marks\":{");
    if (at != std::string::npos) at += 8;
    while (at != std::string::npos) {
      size_t q1 = json.find('"', at + 1);
      if (q1 == std::string::npos) break;
      size_t q2 = json.find('"', q1 + 1);
      if (q2 == std::string::npos) break;
      double t = std::atof(json.c_str() + q2 + 2);
      std::string name = json.substr(q1 + 1, q2 - q1 - 1);
      if (t > 0) mark(name, origin + t - wall_minus_mono);
      if (name == "page-frame") frame_at_ = origin + t - wall_minus_mono;
      at = json.find(',', q2);
    }
    for (double drawn : draws_) {
      if (drawn >= frame_at_) {
        painted(drawn);
        break;
      }
    }
  }

 private:
  static double number_after(const std::string& json, const char* key) {
    size_t at = json.find(key);
    return at == std::string::npos ? 0 : std::atof(json.c_str() + at + std::strlen(key));
  }
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<PaintWatch*>(data);
    if (!self->mapped_) mark("mapped");
    self->mapped_ = true;
    return FALSE;
  }
  static gboolean on_draw(GtkWidget*, cairo_t*, gpointer data) {
    auto* self = static_cast<PaintWatch*>(data);
    double now = mono_ms();
    if (self->draws_.empty()) mark("first-draw", now);
    self->draws_.push_back(now);
    if (self->marker_seen_ && now >= self->frame_at_) self->painted(now);
    return FALSE;
  }
  void painted(double at) {
    if (painted_) return;
    painted_ = true;
    mark("paint", at);
    // After the frame has reached the X server, outside the draw.
    g_idle_add(
        [](gpointer d) -> gboolean {
          auto* s = static_cast<PaintWatch*>(d);
          if (s->on_paint_) s->on_paint_();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    switch (event) {
      case WEBKIT_LOAD_STARTED: mark("load-started"); break;
      case WEBKIT_LOAD_COMMITTED: mark("load-committed"); break;
      case WEBKIT_LOAD_FINISHED: mark("load-finished"); break;
      default: break;
    }
  }

  std::function<void()> on_paint_;
  bool mapped_ = false, marker_seen_ = false, painted_ = false;
  double frame_at_ = 0;
  std::vector<double> draws_;
};

// Saves what the window shows now as a PNG (the launcher asks for it on one start).
inline void save_window(GtkWidget* toplevel, const char* path) {
  GdkWindow* w = gtk_widget_get_window(toplevel);
  if (!w) return;
  gdk_display_sync(gdk_window_get_display(w));
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
  if (!shot) return;
  gdk_pixbuf_save(shot, path, "png", nullptr, nullptr);
  g_object_unref(shot);
}

}  // namespace kzv::startbench
