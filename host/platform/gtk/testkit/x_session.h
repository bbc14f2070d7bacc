// A private X display for one test process (Xvfb on a display number of its own, with openbox
// as window manager when installed), so tests that move the pointer or ask the window manager
// for things never disturb each other when CTest runs them in parallel; and small helpers over
// xdotool, xprop and xwininfo.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kzv::gtktest {

using namespace std::chrono_literals;

struct XSession {
  bool ok = false;
  std::string reason;    // why not ok
  bool window_manager = false;
  std::string display;   // ":N"
};

// Starts the display once per process and points DISPLAY at it. Without DISPLAY in the
// environment the session is not ok (tests skip).
const XSession& x_session();

struct Output {
  int status = -1;  // exit code, -1 when it could not run
  std::string out;
};
// Runs a program (no shell) and collects its standard output.
Output run_command(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& extra_env = {});

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s,
                std::chrono::milliseconds step = 50ms);

// The first visible top-level window whose name is exactly `name`.
std::optional<std::string> find_window(const std::string& name,
                                       std::chrono::milliseconds limit = 10s);

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<Geometry> window_geometry(const std::string& window);
// The raw output of `xprop -id <window> <property>`.
std::string window_property(const std::string& window, const std::string& property);

// Removes a test folder; the web processes of a closed window may still be writing their
// caches into it for a moment, so it tries again for a while instead of throwing.
void remove_tree(const std::string& path);

// xdotool with the arguments given.
bool xdotool(const std::vector<std::string>& args);

// The picture of the pointer as the X server shows it now (size, hot spot and pixels), so a test
// can tell one cursor shape from another; nothing when the display cannot say.
std::optional<std::string> cursor_picture();

}  // namespace kzv::gtktest
