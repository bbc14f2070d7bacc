// kzv-atspi-probe <pid>: what assistive technology sees of the program with that process id,
// read over AT-SPI, as one JSON line for the GTK tests (tests/gtk/lib/atspi.mjs):
//   {"pid":1234,"found":true,"application":"VeltraneDB Kelvaro","toolkit":"GTK",
//    "any_focused":true,"focused":{"role":"push button","name":"Nein, zurück",
//    "window":"VeltraneDB Kelvaro"},"visited":87}
// "window" is the name of the top-level window the focused object is in.
// "found" is false while the process has no application on the accessibility bus (yet); exit
// code 2 when the bus itself cannot be reached.
//
// kzv-atspi-probe --follow <pid>: the focus events of that program as a screen reader hears
// them, one JSON line each, until it is ended: {"ready":true} once it listens, then
//   {"event":"focus","role":"push button","name":"Miau","description":"","window":"VeltraneDB Kelvaro"}
// for each object that gains the focus (object:state-changed:focused) and
//   {"event":"activate","role":"frame","name":"VeltraneDB Kelvaro","description":"","window":"VeltraneDB Kelvaro"}
// for each of its windows that becomes active (window:activate). A screen reader speaks the
// object of the last of them: where the focus is for the person who listens. Name and
// description are read when the event comes, as a screen reader reads them; libatspi keeps
// what it read of an object for the object's life.
//
// What makes it work: the accessibility bus is a D-Bus daemon of its own, which
// at-spi-bus-launcher (Debian's at-spi2-core) starts on demand when anyone asks the session bus
// for org.a11y.Bus, by D-Bus activation through /usr/share/dbus-1/services/org.a11y.Bus.service;
// the registry daemon follows the same way on that bus. dbus-run-session reads that folder, so
// under tools/with-session.sh the program, its web processes and this probe all meet on the
// private session's own accessibility bus, which ends with the session, and nothing needs
// starting by hand. GTK 3 connects its bridge to it at start unless NO_AT_BRIDGE=1 or
// GTK_A11Y=none is set (then the program is never found); the tests set neither. WebKitGTK's web
// processes expose the page through WebKit's own AT-SPI implementation, on the bus address the
// UI process asks org.a11y.Bus for and hands them (no sandbox in the 4.1 API unless asked for,
// so no proxy in between); the page's root is embedded below the web view's object, so its
// objects are reached by walking down from the application.
#include <atspi/atspi.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// A web page's tree can be large; the walk stops after this many objects.
constexpr int kMaxObjects = 20000;

std::string take_string(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

struct Focused {
  std::string role, name, window;
  bool in_active = false;  // in the window that is active
  int depth = -1;
};

struct Walk {
  int visited = 0;
  std::optional<Focused> deepest;  // the most deeply nested focused object, the active window first
};

// Where the walk is: the top-level window it is in (depth 1, below the application).
struct Place {
  std::string window;
  bool in_active = false;
};

// Depth first from `object`. GTK marks the focused widget FOCUSED and WebKit the focused
// element of the page, which lies below the web view's own object (the page itself may be
// FOCUSED too): the deepest one in the active window is what the keyboard reaches.
void walk(AtspiAccessible* object, int depth, Place place, Walk& w) {
  if (w.visited >= kMaxObjects) return;
  ++w.visited;
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
  bool active = states && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
  bool defunct = states && atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
  if (states) g_object_unref(states);
  if (defunct) return;
  if (depth == 1) place = {take_string(atspi_accessible_get_name(object, nullptr)), active};
  if (focused && (!w.deepest || std::pair(place.in_active, depth) >=
                                    std::pair(w.deepest->in_active, w.deepest->depth))) {
    w.deepest = Focused{take_string(atspi_accessible_get_role_name(object, nullptr)),
                        take_string(atspi_accessible_get_name(object, nullptr)), place.window,
                        place.in_active, depth};
  }
  gint count = atspi_accessible_get_child_count(object, nullptr);
  for (gint i = 0; i < count && w.visited < kMaxObjects; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    if (!child) continue;
    walk(child, depth + 1, place, w);
    g_object_unref(child);
  }
}

// The top-level window `object` is in (the object itself when it is one), by name, and the
// process of the application above it. The page's objects come from the web process, whose root
// hangs below the web view's object of the program's own tree.
std::pair<std::string, int> window_of(AtspiAccessible* object) {
  AtspiAccessible* at = static_cast<AtspiAccessible*>(g_object_ref(object));
  int pid = -1;
  for (int i = 0; i < 200; ++i) {
    AtspiAccessible* parent = atspi_accessible_get_parent(at, nullptr);
    if (!parent) break;
    if (atspi_accessible_get_role(parent, nullptr) == ATSPI_ROLE_APPLICATION) {
      pid = static_cast<int>(atspi_accessible_get_process_id(parent, nullptr));
      g_object_unref(parent);
      break;
    }
    g_object_unref(at);
    at = parent;
  }
  std::string name = take_string(atspi_accessible_get_name(at, nullptr));
  g_object_unref(at);
  return {name, pid};
}

int follow_pid = 0;

void on_event(AtspiEvent* event, void*) {
  if (!event->source) return;
  const std::string type = event->type ? event->type : "";
  const bool focus = type.rfind("object:state-changed:focused", 0) == 0;
  if (focus && event->detail1 != 1) return;
  auto [window, pid] = window_of(event->source);
  if (pid != follow_pid) return;
  nlohmann::json line = {{"event", focus ? "focus" : "activate"},
                         {"role", take_string(atspi_accessible_get_role_name(event->source, nullptr))},
                         {"name", take_string(atspi_accessible_get_name(event->source, nullptr))},
                         {"description", take_string(atspi_accessible_get_description(event->source, nullptr))},
                         {"window", window}};
  std::cout << line.dump() << std::endl;
}

int follow(int pid) {
  if (atspi_init() > 1) {
    std::cout << nlohmann::json{{"error", "cannot reach the accessibility bus"}}.dump() << std::endl;
    return 2;
  }
  follow_pid = pid;
  AtspiEventListener* listener = atspi_event_listener_new(on_event, nullptr, nullptr);
  for (const char* type : {"object:state-changed:focused", "window:activate"}) {
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener, type, &error)) {
      std::cout << nlohmann::json{{"error", error ? error->message : type}}.dump() << std::endl;
      g_clear_error(&error);
      return 2;
    }
  }
  std::cout << nlohmann::json{{"ready", true}}.dump() << std::endl;
  atspi_event_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--follow" && std::atoi(argv[2]) > 0) {
    return follow(std::atoi(argv[2]));
  }
  if (argc != 2 || std::atoi(argv[1]) <= 0) {
    std::cerr << "usage: kzv-atspi-probe <pid> | kzv-atspi-probe --follow <pid>\n";
    return 2;
  }
  const int pid = std::atoi(argv[1]);
  nlohmann::json out = {{"pid", pid}, {"found", false}};
  if (atspi_init() > 1) {
    out["error"] = "cannot reach the accessibility bus";
    std::cout << out.dump() << std::endl;
    return 2;
  }
  AtspiAccessible* desktop = atspi_get_desktop(0);
  GError* error = nullptr;
  gint apps = desktop ? atspi_accessible_get_child_count(desktop, &error) : -1;
  if (apps < 0) {
    out["error"] = error ? error->message : "no desktop on the accessibility bus";
    g_clear_error(&error);
    std::cout << out.dump() << std::endl;
    return 2;
  }
  for (gint i = 0; i < apps; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    // An application that went away in the meantime answers with an error, never with our pid.
    if (static_cast<int>(atspi_accessible_get_process_id(app, nullptr)) == pid) {
      out["found"] = true;
      out["application"] = take_string(atspi_accessible_get_name(app, nullptr));
      out["toolkit"] = take_string(atspi_accessible_get_toolkit_name(app, nullptr));
      Walk w;
      walk(app, 0, {}, w);
      out["any_focused"] = w.deepest.has_value();
      out["focused"] = w.deepest ? nlohmann::json{{"role", w.deepest->role},
                                                  {"name", w.deepest->name},
                                                  {"window", w.deepest->window}}
                                 : nlohmann::json(nullptr);
      out["visited"] = w.visited;
      g_object_unref(app);
      break;
    }
    g_object_unref(app);
  }
  std::cout << out.dump() << std::endl;
  return 0;
}
