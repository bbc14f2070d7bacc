// URLs and files handed to the desktop: the default handler of a scheme (from a private set of
// desktop files), a named program without a shell, and the file manager's D-Bus interface with
// the folder as fallback.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/platform/gtk/gtk_platform.h"
#include "host/platform/gtk/testkit/x_session.h"
#include "host/platform/linux/test_bus.h"

namespace kzv::platform::gtk {
namespace {

namespace fs = std::filesystem;
using namespace kzv::gtktest;

// Reads the whole file into a string. The callers check with fs::exists first, so the file is
// normally there when this runs.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private desktop: XDG folders with one desktop file, the probe, which records the arguments
// it was started with, registered as the default for https, mailto and folders.
class Desktop {
 public:
  // The folder name joins the pid and a per-process counter. Each Desktop therefore gets its own
  // root, including the one-per-URL desktops in the first test and those of parallel test
  // processes.
  Desktop() {
    root = fs::temp_directory_path() / ("kzv-gtk-shell-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter()++));
    // Starts from an empty root even when a folder of this name is still there.
    remove_tree(root);
    fs::create_directories(root / "data" / "applications");
    fs::create_directories(root / "config");
    fs::create_directories(root / "home");
    probe = root / "probe.sh";
    // The probe writes the argument count, then each argument on its own line, to a temporary file
    // and renames it. opened() therefore sees either no file or a complete one.
    std::ofstream(probe) << "#!/bin/sh\n"
                         << "out='" << (root / "opened").string() << "'\n"
                         << "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
                         << " > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
    // Makes the script executable so that the Exec= line and open_url with a program can start it.
    fs::permissions(probe, fs::perms::owner_all);
    // With %u in Exec, the handler is started with the single URL (or folder) as one argument.
    std::ofstream(root / "data" / "applications" / "kzv-probe.desktop")
        << "[Desktop Entry]\nType=Application\nName=Probe\nExec=" << probe.string()
        << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;inode/directory;\n";
    // Makes the probe the default for the three types. Schemes such as kzvnone have no entry and
    // so no handler.
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=kzv-probe.desktop\n"
        << "x-scheme-handler/mailto=kzv-probe.desktop\ninode/directory=kzv-probe.desktop\n";
  }
  ~Desktop() { remove_tree(root); }

  // Runs `fn` in a child process that sees only this desktop; its error text, if any, comes back.
  std::optional<std::string> in_child(const std::function<Result<void>()>& fn,
                                      const std::map<std::string, std::string>& env = {}) {
    // The pipe carries the child's result text back to the parent.
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    // The environment changes below happen only in the child, so the test process keeps its own.
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      // Every XDG lookup points into root, so the probe's desktop file and mimeapps.list are all
      // the child can see.
      setenv("HOME", (root / "home").c_str(), 1);
      setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
      setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
      setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
      // A desktop name with no desktop-specific mimeapps list under root, so the plain
      // mimeapps.list decides.
      setenv("XDG_CURRENT_DESKTOP", "X-Kzv-Test", 1);
      setenv("GIO_USE_VFS", "local", 1);  // no desktop file-system daemon to wait for
      // Extra variables are applied last and can override the ones above. The reveal tests pass
      // the private bus address this way.
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      Result<void> r = fn();
      // Encodes the result: "ok", or "error:" followed by the error text.
      std::string text = r.ok() ? "ok" : "error:" + r.error();
      ssize_t written = write(fds[1], text.data(), text.size());
      // _exit keeps the child from returning into the test body and running ~Desktop. That
      // destructor would delete the root the parent still uses.
      _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    // The parent closes its write end so that read returns 0 once the child has exited.
    close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    close(fds[0]);
    // Reaps the child. Its exit status is not looked at; the text alone decides the result.
    waitpid(pid, nullptr, 0);
    if (text == "ok") return std::nullopt;
    // Example: "error:no handler" gives "no handler". An empty text, from a child that wrote
    // nothing, gives "child failed: ".
    return text.rfind("error:", 0) == 0 ? text.substr(6) : "child failed: " + text;
  }

  // The probe's arguments once it has run.
  std::optional<std::vector<std::string>> opened(std::chrono::milliseconds limit = 10s) {
    std::optional<std::vector<std::string>> args;
    wait_until([&] {
      if (!fs::exists(root / "opened")) return false;
      std::istringstream in(read_file(root / "opened"));
      std::string count, line;
      std::getline(in, count);
      std::vector<std::string> got;
      while (std::getline(in, line)) got.push_back(line);
      args = got;
      return true;
    }, limit);
    return args;
  }

  fs::path root, probe;

 private:
  // A function-local static shared by every Desktop in this process, so each root name is used
  // once.
  static int& counter() {
    static int n = 0;
    return n;
  }
};

TEST(OpenUrl, TheDefaultHandlerOfTheSchemeGetsTheWholeUrl) {
  // The shell-like part $(touch x) must reach the handler as plain text inside the one argument,
  // not run.
  const char* urls[] = {"https://example.org/a?b=1&c=$(touch x);d#frag", "mailto:ed@example.org"};
  for (const char* url : urls) {
    Desktop desktop;
    // The platform is built in the parent; the forked child runs it on its own copy of memory.
    GtkPlatform platform{GtkPlatformOptions{}};
    auto failure = desktop.in_child([&] { return platform.open_url(url, std::nullopt); });
    EXPECT_EQ(failure, std::nullopt) << url;
    EXPECT_EQ(desktop.opened(), std::vector<std::string>{url}) << url;
    EXPECT_FALSE(fs::exists(desktop.root / "x"));
  }
}

// kzvnone has no handler, so open_url must return a non-empty error and the probe must not start
// within 1 s.
TEST(OpenUrl, ASchemeWithoutHandlerFailsWithTheSystemsText) {
  Desktop desktop;
  GtkPlatform platform{GtkPlatformOptions{}};
  auto failure = desktop.in_child([&] { return platform.open_url("kzvnone:abc", std::nullopt); });
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->empty());
  EXPECT_FALSE(desktop.opened(1s).has_value());
}

TEST(OpenUrl, WithAProgramItGetsTheUrlAsItsOnlyArgumentAndNoShell) {
  Desktop desktop;
  GtkPlatform platform{GtkPlatformOptions{}};
  // Spaces, ';', '$HOME' and '|' must all arrive unchanged as one argument, which holds only if no
  // shell parses the command.
  const std::string url = "https://example.org/a b;echo $HOME|x";
  auto failure = desktop.in_child([&] { return platform.open_url(url, desktop.probe.string()); });
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(desktop.opened(), std::vector<std::string>{url});

  // A program that does not exist must give an error, not silent success.
  auto missing = desktop.in_child(
      [&] { return platform.open_url(url, std::string("/nonexistent/kzv-program")); });
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->empty());
}

// A session bus of its own for the file manager cases.
struct PrivateBus : kzv::platform::TestBus {
  PrivateBus() : TestBus("--session") {}
};

// Introspection data for the single method ShowItems, which takes a URI array and a startup id.
constexpr const char* kFileManagerXml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// A stand-in file manager on `address`, in a process of its own (so this test process never
// holds a D-Bus connection that a later fork would inherit half-alive). It answers one
// ShowItems call and reports its URIs, one per line, on `report`.
pid_t start_file_manager(const std::string& address, int ready, int report) {
  // The parent returns at once with the child's pid; only the child goes on to serve the bus.
  pid_t pid = fork();
  if (pid != 0) return pid;
  GError* error = nullptr;
  // Connects to the private daemon as a client of a message bus. Exit codes 2 to 6 tell which step
  // failed.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) _exit(2);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
  // Static because the lambda must convert to a plain function pointer and cannot capture. The
  // user-data slot carries the main loop instead.
  static int report_fd;
  report_fd = report;
  GDBusInterfaceVTable vtable{};
  vtable.method_call = [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar*, GVariant* params, GDBusMethodInvocation* invocation,
                          gpointer loop) {
    GVariantIter* iter = nullptr;
    const gchar* startup = nullptr;
    // "as" yields an iterator that must be freed; "&s" borrows the string from params.
    g_variant_get(params, "(as&s)", &iter, &startup);
    std::string lines;
    const gchar* uri;
    while (g_variant_iter_next(iter, "&s", &uri)) (lines += uri) += '\n';
    g_variant_iter_free(iter);
    if (write(report_fd, lines.data(), lines.size()) < 0) _exit(3);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
  };
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  if (!g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                         node->interfaces[0], &vtable, loop, nullptr, nullptr)) {
    _exit(4);
  }
  // Flag 4 is DO_NOT_QUEUE from the D-Bus specification: the call does not wait in line for the
  // name.
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!owned) _exit(5);
  if (write(ready, "r", 1) != 1) _exit(6);
  g_main_loop_run(loop);
  // Flushes so the method reply leaves before the process exits.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  _exit(0);
}

TEST(RevealItem, TheFileManagerIsAskedToShowTheItem) {
  // Both reveal tests need a bus daemon to run; without one they are skipped.
  gchar* daemon = g_find_program_in_path("dbus-daemon");
  if (!daemon) GTEST_SKIP() << "dbus-daemon is missing";
  g_free(daemon);
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  Desktop desktop;
  fs::path item = desktop.root / "eine Liste.tsv";
  std::ofstream(item) << "x";

  int ready[2], report[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(report), 0);
  pid_t manager = start_file_manager(bus.address(), ready[1], report[1]);
  close(ready[1]);
  close(report[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the stand-in file manager did not start";
  close(ready[0]);

  GtkPlatform platform{GtkPlatformOptions{}};
  auto failure = desktop.in_child([&] { return platform.reveal_item(item.string()); },
                                  {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  EXPECT_EQ(failure, std::nullopt);
  std::string uris;
  char buffer[512];
  ssize_t n;
  while ((n = read(report[0], buffer, sizeof buffer)) > 0) uris.append(buffer, n);
  close(report[0]);
  waitpid(manager, nullptr, 0);
  gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
  EXPECT_EQ(uris, std::string(uri) + "\n");
  g_free(uri);
  // the folder was not opened besides
  EXPECT_FALSE(desktop.opened(500ms).has_value());
}

// The bus has no org.freedesktop.FileManager1 owner, so reveal_item must fall back to opening the
// folder, which the probe handles as inode/directory.
TEST(RevealItem, WithoutAFileManagerTheFolderIsOpened) {
  gchar* daemon = g_find_program_in_path("dbus-daemon");
  if (!daemon) GTEST_SKIP() << "dbus-daemon is missing";
  g_free(daemon);
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  Desktop desktop;
  fs::create_directories(desktop.root / "ordner");
  fs::path item = desktop.root / "ordner" / "a.kzv";
  std::ofstream(item) << "x";
  GtkPlatform platform{GtkPlatformOptions{}};
  auto failure = desktop.in_child([&] { return platform.reveal_item(item.string()); },
                                  {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  EXPECT_EQ(failure, std::nullopt);
  gchar* folder = g_filename_to_uri((desktop.root / "ordner").c_str(), nullptr, nullptr);
  auto opened = desktop.opened();
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->size(), 1u);
  // The handler gets the folder as a URI or as a path, as its desktop file asks.
  EXPECT_TRUE((*opened)[0] == folder || (*opened)[0] == (desktop.root / "ordner").string())
      << (*opened)[0];
  g_free(folder);
}

// Runs in this process because the error comes before any desktop or bus is used.
TEST(RevealItem, AMissingPathFails) {
  GtkPlatform platform{GtkPlatformOptions{}};
  auto r = platform.reveal_item("/nonexistent/kzv/a.kzv");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "path does not exist: /nonexistent/kzv/a.kzv");
}

}  // namespace
}  // namespace kzv::platform::gtk
