// The program as a person starts it, under a private display and a private home: one frameless
// window titled "VeltraneDB Kelvaro" at 800 x 600 showing the stored front end, bridge calls
// answered from its page over the endpoint and over the native channel, and exit code 0 once
// the window is closed.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "host/platform/gtk/testkit/x_session.h"

namespace kzv::platform::gtk {
namespace {

namespace fs = std::filesystem;
using namespace kzv::gtktest;

// A started program with its standard output collected line by line.
class Program {
 public:
  // Standard output and standard error both arrive as lines; `env` is set (or, with an empty
  // value, removed) in the program's environment.
  Program(const std::vector<std::string>& argv, const fs::path& home,
          const std::map<std::string, std::string>& env = {}) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      close(out[1]);
      setenv("HOME", (home / "home").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
      setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
      for (const auto& [k, v] : env) {
        if (v.empty()) unsetenv(k.c_str());
        else setenv(k.c_str(), v.c_str(), 1);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    reader_ = std::thread([this, fd = out[0]] {
      std::string line;
      char c;
      while (read(fd, &c, 1) == 1) {
        if (c != '\n') {
          line += c;
          continue;
        }
        std::lock_guard lock(mu_);
        lines_.push_back(line);
        line.clear();
      }
      close(fd);
    });
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }

  // The exit code once the program has ended within `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 20s) {
    wait_until([&] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      return status_.has_value();
    }, limit);
    return status_;
  }

  // The JSON text after "kzv-probe:<tag>:" in the first such line.
  std::optional<std::string> report(const std::string& tag, std::chrono::milliseconds limit = 30s) {
    std::optional<std::string> found;
    std::string prefix = "kzv-probe:" + tag + ":";
    wait_until([&] {
      std::lock_guard lock(mu_);
      for (const std::string& l : lines_) {
        if (l.rfind(prefix, 0) == 0) {
          found = l.substr(prefix.size());
          return true;
        }
      }
      return false;
    }, limit);
    return found;
  }

  // The first line that starts with `prefix`.
  std::optional<std::string> line(const std::string& prefix) {
    std::lock_guard lock(mu_);
    for (const std::string& l : lines_) {
      if (l.rfind(prefix, 0) == 0) return l;
    }
    return std::nullopt;
  }

  std::string all_lines() {
    std::lock_guard lock(mu_);
    std::string out;
    for (const std::string& l : lines_) out += l + "\n";
    return out;
  }

  size_t reports(const std::string& tag) {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const std::string& l : lines_) n += l.rfind("kzv-probe:" + tag + ":", 0) == 0;
    return n;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::thread reader_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const XSession& x = x_session();
    if (!x.ok) GTEST_SKIP() << x.reason;
    has_wm = x.window_manager;
    home = fs::temp_directory_path() / ("kzv-gtk-program-" + std::to_string(::getpid()));
    remove_tree(home);
    for (const char* d : {"home", "config", "data", "cache"}) fs::create_directories(home / d);
  }
  void TearDown() override {
    remove_tree(home);
  }
  bool has_wm = false;
  fs::path home;
};

// How many different colours a region of a PNG holds (a blank window has one or two).
size_t colours_in(const std::string& png, int x, int y, int width, int height) {
  GdkPixbuf* image = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!image) return 0;
  std::set<uint32_t> seen;
  int channels = gdk_pixbuf_get_n_channels(image), stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  for (int j = y; j < y + height && j < gdk_pixbuf_get_height(image); j += 2) {
    for (int i = x; i < x + width && i < gdk_pixbuf_get_width(image); i += 2) {
      const guchar* p = pixels + j * stride + i * channels;
      seen.insert((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
    }
  }
  g_object_unref(image);
  return seen.size();
}

TEST_F(ProgramTest, OpensOneFramelessWindowShowingTheFrontEndAndExitsWithZeroWhenClosed) {
  if (!has_wm) GTEST_SKIP() << "no window manager (openbox) to close the window";
  Program kzv({KZV_PROGRAM}, home);
  auto window = find_window("VeltraneDB Kelvaro", 30s);
  ASSERT_TRUE(window) << "no window titled VeltraneDB Kelvaro";
  auto geometry = window_geometry(*window);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 800);
  EXPECT_EQ(geometry->height, 600);
  EXPECT_NE(window_property(*window, "_MOTIF_WM_HINTS").find("= 0x2, 0x0"), std::string::npos);
  Output all = run_command({"xdotool", "search", "--onlyvisible", "--name", "."});
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 1) << "more than one window";

  // Wait until the front end has drawn something, then keep the picture for people to look at.
  fs::create_directories(KZV_ARTIFACTS);
  std::string shot = std::string(KZV_ARTIFACTS) + "/kzv-start-page.png";
  EXPECT_TRUE(wait_until([&] {
    if (run_command({KZV_GTK_SHOT, shot}).status != 0) return false;
    return colours_in(shot, geometry->x, geometry->y, geometry->width, geometry->height) > 20;
  }, 30s, 500ms)) << "the window shows no page; see " << shot;

  // The window manager's close, as the task bar or Alt+F4 would ask.
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", *window}));
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "alt+F4"}));
  auto code = kzv.wait_exit();
  // Whether the close was lost or the program lingers after its window went: the two differ.
  EXPECT_EQ(code, 0) << (find_window("VeltraneDB Kelvaro", 0ms) ? "the window is still shown"
                                                               : "the window is gone")
                     << "; the program said:\n" << kzv.all_lines();
  // The web view kept its profile below the application's data folder.
  EXPECT_TRUE(fs::is_directory(home / "data" / KZV_IDENTIFIER));
}

TEST_F(ProgramTest, TheTitleBarMovesTheWindowAndADoubleClickMaximisesIt) {
  // The whole road: the page's drag-region script, the window service, the window manager.
  if (!has_wm) GTEST_SKIP() << "no window manager (openbox) to move the window";
  Program kzv({KZV_PROGRAM}, home);
  auto window = find_window("VeltraneDB Kelvaro", 30s);
  ASSERT_TRUE(window);
  auto before = window_geometry(*window);
  ASSERT_TRUE(before);
  std::string shot = (home / "shot.png").string();
  ASSERT_TRUE(wait_until([&] {
    return run_command({KZV_GTK_SHOT, shot}).status == 0 &&
           colours_in(shot, before->x, before->y, before->width, 40) > 4;
  }, 30s, 500ms)) << "the title bar was not drawn";
  // A free stretch of the title bar, right of the product name and left of the buttons.
  int x = before->x + 600, y = before->y + 18;
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  std::this_thread::sleep_for(500ms);
  for (int step = 1; step <= 10; ++step) {
    xdotool({"mousemove", std::to_string(x + 10 * step), std::to_string(y + 5 * step)});
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  EXPECT_TRUE(wait_until([&] {
    auto now = window_geometry(*window);
    return now && now->x == before->x + 100 && now->y == before->y + 50;
  })) << "the window did not follow the title bar drag";

  auto moved = window_geometry(*window);
  ASSERT_TRUE(moved);
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(moved->x + 600), std::to_string(moved->y + 18)}));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  EXPECT_TRUE(wait_until([&] {
    auto now = window_geometry(*window);
    return now && now->width == 1280 && now->height == 1024;
  })) << "a double click on the title bar did not maximise the window";
}

TEST_F(ProgramTest, ThePageReachesTheHostOverBothTransportsAndClosesTheWindow) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* blocked;  // endpoint requests the page saw fail
  };
  const Case cases[] = {
      {"endpoint", {KZV_PROBE, "--close"}, "0"},
      {"fallback", {KZV_PROBE, "--fallback", "--close"}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program probe(c.argv, home);
    EXPECT_EQ(probe.report("version"), "\"1.0.0\"");
    EXPECT_EQ(probe.report("refused"), "\"Command plugin:nosuch|thing not allowed by ACL\"");
    // Only the first endpoint failure is seen; every later call goes straight to the channel.
    EXPECT_EQ(probe.report("blocked"), c.blocked);
    EXPECT_EQ(probe.report("href").value_or("").rfind("\"kelvaro://localhost/", 0), 0u);
    EXPECT_EQ(probe.reports("version"), 1u) << "a call was answered twice";
    EXPECT_EQ(probe.report("version-error", 0ms), std::nullopt);
    EXPECT_EQ(probe.wait_exit(), 0) << "the page's plugin:window|close did not end the program";
  }
}

TEST_F(ProgramTest, AWindowOrWebViewThatCannotBeMadeEndsTheProgramWith101) {
  // A file where the web view's profile folder must go: the window cannot be set up.
  fs::remove_all(home / "data");
  std::ofstream(home / "data") << "not a folder";
  // No display at all: the loop cannot start.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string message;
  };
  const Case cases[] = {
      {"profile folder", {},
       "Failed to setup app: cannot create the web view's data folder " +
           (home / "data" / KZV_IDENTIFIER).string() + ": Not a directory"},
      {"no display", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
       "failed to run the application: cannot open display (none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program kzv({KZV_PROGRAM}, home, c.env);
    EXPECT_EQ(kzv.wait_exit(), 101);
    EXPECT_EQ(kzv.line(c.message.substr(0, 20)), c.message);
    EXPECT_FALSE(find_window("VeltraneDB Kelvaro", 0ms));
  }
}

}  // namespace
}  // namespace kzv::platform::gtk
