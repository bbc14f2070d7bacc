/*
 * Sets up a private X display for the test process and wraps the X command-line tools that tests
 * use. x_session starts it on first use: it checks DISPLAY and the tools, starts Xvfb on a display
 * number of its own when installed and points DISPLAY at it, starts openbox when installed and
 * waits until it announces itself, then registers stop_children to end the helpers at exit.
 * run_command runs every xdotool, xprop and xwininfo call, and wait_until polls conditions for
 * find_window and the window manager check.
 */
#include "host/platform/gtk/testkit/x_session.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <glib.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

namespace kzv::gtktest {

namespace {

// Pids of the helpers start spawned; a function-local static, built on first use.
std::vector<pid_t>& children() {
  static std::vector<pid_t> pids;
  return pids;
}

// Sends SIGTERM to each helper and waits for it to exit, so no Xvfb or openbox outlives a normal
// exit of the test process.
void stop_children() {
  for (pid_t pid : children()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  children().clear();
}

// Starts a helper that dies with this process even when the test crashes.
pid_t spawn_helper(const std::vector<std::string>& argv, int keep_fd = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // In the child: PR_SET_PDEATHSIG kills it when the parent dies, and its standard streams go to
  // /dev/null.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  // Closes inherited descriptors 3 to 1023 except keep_fd, so the helper holds no other end of the
  // parent's pipes.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep_fd) close(fd);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when execvp fails; _exit skips the parent's atexit handlers and destructors in
  // the child.
  _exit(127);
}

bool on_path(const char* program) {
  gchar* found = g_find_program_in_path(program);
  bool ok = found != nullptr;
  g_free(found);
  return ok;
}

XSession start() {
  XSession s;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    s.reason = "DISPLAY is not set";
    return s;
  }
  if (!on_path("xdotool") || !on_path("xprop") || !on_path("xwininfo")) {
    s.reason = "xdotool, xprop or xwininfo is missing";
    return s;
  }
  s.display = display;
  if (on_path("Xvfb")) {
    int fds[2];
    if (pipe(fds) != 0) {
      s.reason = "pipe failed";
      return s;
    }
    // Xvfb picks a free display number itself and writes it, then a newline, to the descriptor
    // named by -displayfd, so parallel test processes never pick the same one.
    pid_t pid = spawn_helper({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                              "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                             fds[1]);
    // The parent closes its write end so that, if Xvfb exits without writing, the read below sees
    // end of file instead of blocking.
    close(fds[1]);
    children().push_back(pid);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      s.reason = "Xvfb did not start";
      return s;
    }
    // For example, reading 99 gives :99.
    s.display = ":" + number;
    setenv("DISPLAY", s.display.c_str(), 1);
  }
  // Without WAYLAND_DISPLAY, GTK here and in child processes cannot reach a Wayland compositor and
  // uses the X display.
  unsetenv("WAYLAND_DISPLAY");
  if (on_path("openbox")) {
    children().push_back(spawn_helper({"openbox", "--sm-disable"}));
    // openbox sets _NET_SUPPORTING_WM_CHECK on the root window once it manages the display, and
    // xprop then prints a window id; window_manager records whether that happened within
    // wait_until's default 10 s.
    s.window_manager = wait_until([] {
      return run_command({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
             std::string::npos;
    });
  }
  std::atexit(stop_children);
  s.ok = true;
  return s;
}

}  // namespace

const XSession& x_session() {
  // start runs once per process, on the first call; later calls return the same session, a failed
  // one included.
  static XSession session = start();
  return session;
}

Output run_command(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& extra_env) {
  Output o;
  std::vector<gchar*> args;
  for (const std::string& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  gchar** env = g_get_environ();
  // A copy of this process's environment in which extra_env entries override same-named variables;
  // the program runs without a shell and its stderr is discarded.
  for (const auto& [k, v] : extra_env) env = g_environ_setenv(env, k.c_str(), v.c_str(), TRUE);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  if (g_spawn_sync(nullptr, args.data(), env, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, &out, nullptr, &status, &error)) {
    // A program killed by a signal also reports -1, as does one that could not be started.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = out ? out : "";
  } else if (error) {
    g_error_free(error);
  }
  g_free(out);
  g_strfreev(env);
  return o;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds step) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // done is checked before the deadline, so it runs at least once even when limit is zero.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
}

std::optional<std::string> find_window(const std::string& name, std::chrono::milliseconds limit) {
  std::optional<std::string> found;
  // xdotool takes the name as a regular expression, so metacharacters are escaped and the pattern
  // anchored: a.b (1) becomes ^a\.b \(1\)$, matching only that exact name.
  std::string pattern = "^" + std::regex_replace(name, std::regex(R"([.^$|()\[\]{}*+?\\])"),
                                                  R"(\$&)") + "$";
  wait_until(
      [&] {
        Output o = run_command({"xdotool", "search", "--onlyvisible", "--name", pattern});
        if (o.status != 0 || o.out.empty()) return false;
        // xdotool prints one window id per line; the first is kept.
        found = o.out.substr(0, o.out.find('\n'));
        return true;
      },
      limit);
  return found;
}

std::optional<Geometry> window_geometry(const std::string& window) {
  Output o = run_command({"xwininfo", "-id", window});
  if (o.status != 0) return std::nullopt;
  auto field = [&](const char* label) -> std::optional<int> {
    std::smatch m;
    // Reads a labelled number from xwininfo, e.g. Width: 800 gives 800; the absolute X and Y may
    // be negative for a window partly off screen.
    std::regex re(std::string(label) + R"(:\s*(-?\d+))");
    if (!std::regex_search(o.out, m, re)) return std::nullopt;
    return std::stoi(m[1]);
  };
  auto x = field("Absolute upper-left X"), y = field("Absolute upper-left Y");
  auto w = field("Width"), h = field("Height");
  // Any label missing from the output makes the whole geometry unknown.
  if (!x || !y || !w || !h) return std::nullopt;
  return Geometry{*x, *y, *w, *h};
}

std::string window_property(const std::string& window, const std::string& property) {
  return run_command({"xprop", "-id", window, property}).out;
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv).status == 0;
}

std::optional<std::string> cursor_picture() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  std::optional<std::string> picture;
  int event_base = 0, error_base = 0;
  if (XFixesQueryExtension(display, &event_base, &error_base)) {
    if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
      // Builds text like 2x1@0,0:p0 p1, size then hot spot then each pixel, so equal strings mean
      // the same cursor picture.
      std::string p = std::to_string(image->width) + "x" + std::to_string(image->height) + "@" +
                      std::to_string(image->xhot) + "," + std::to_string(image->yhot) + ":";
      for (size_t i = 0; i < size_t(image->width) * image->height; ++i) {
        // XFixes keeps each ARGB pixel in an unsigned long; the mask keeps its low 32 bits, so the
        // text does not depend on the width of long.
        p += std::to_string(image->pixels[i] & 0xffffffffu) + ' ';
      }
      picture = std::move(p);
      XFree(image);
    }
  }
  XCloseDisplay(display);
  return picture;
}

void remove_tree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // Up to 60 attempts 50 ms apart, about 3 s in all; it stops once removal reports no error and
  // the path is gone, otherwise it gives up without error.
  for (int attempt = 0; attempt < 60; ++attempt) {
    ec.clear();
    std::filesystem::remove_all(path, ec);
    if (!ec && !std::filesystem::exists(path, ec)) return;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace kzv::gtktest
