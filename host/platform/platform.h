// The narrow interface between the host core and the system it runs on: window, web view,
// dialogs, shell, folders, credential store and the main thread. The core includes no toolkit
// header; each implementation lives in a folder of its own (gtk/, harness/, fake/) and is chosen
// once in main.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/call.h"
#include "host/util/result.h"

namespace kzv::platform {

struct HttpRequest {
  std::string method;   // "POST", "OPTIONS", "GET", ...
  std::string uri;      // full URI as the web view sent it, "kelvaro://localhost/index.html?x"
  Headers headers;
  Bytes body;
  std::string webview_label;  // the web view that sent it
};

struct HttpResponse {
  int status = 200;
  Headers headers;
  Bytes body;
};

struct Position {
  double x = 0, y = 0;  // physical pixels of the web view
};

enum class DragKind { Enter, Over, Drop, Leave };

struct DragEvent {
  DragKind kind;
  std::vector<std::string> paths;  // enter and drop: absolute paths
  Position position;               // enter, over, drop
};

// What the platform's web view calls into the core. Every call arrives on the main thread.
class WebViewHost {
 public:
  virtual ~WebViewHost() = default;
  // An asset-origin request; answered at once.
  virtual HttpResponse serve_asset(const HttpRequest& request) = 0;
  // A bridge-endpoint request. `respond` is called exactly once, on the main thread, possibly
  // after this call has returned; it is never called for a call dropped for a wrong invoke key.
  virtual void serve_bridge(HttpRequest request,
                            std::function<void(HttpResponse)> respond) = 0;
  // A message from the page's native channel, with the page's current URL.
  virtual void native_message(const std::string& webview_label, const std::string& page_url,
                              const std::string& text) = 0;
  // The system's drag-and-drop over the web view.
  virtual void drag(const std::string& webview_label, const DragEvent& event) = 0;
};

struct WindowSpec {
  std::string label;
  std::string title;
  double width = 800, height = 600;  // logical pixels
  bool decorations = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool skip_taskbar = false;
  const uint8_t* icon_rgba = nullptr;  // 32 x 32 RGBA
  uint32_t icon_width = 0, icon_height = 0;
  std::string start_url;             // what the web view loads first
  std::string data_directory;        // the web view's profile folder
  std::vector<std::string> page_scripts;  // run at the start of every page load, in order
  bool drag_drop_enabled = true;
};

enum class MessageKind { Info, Warning, Error };

// A button of a message box: the id it reports and its label (empty for standard buttons,
// whose label the toolkit provides).
struct MessageButton {
  int id;
  std::string label;
};

// Ids of the standard buttons as the message box reports them.
enum StandardButton { kButtonOk = 1, kButtonCancel = 2, kButtonYes = 6, kButtonNo = 7 };

struct MessageSpec {
  std::string window_label;  // owner; the box is modal to it
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  std::vector<MessageButton> buttons;  // in display order
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct SaveSpec {
  std::string window_label;
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  bool can_create_directories = false;
};

struct OpenSpec {
  std::string window_label;
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  bool directory = false;
  bool multiple = false;
  bool recursive = false;
};

struct WindowState {
  bool minimized = false, maximized = false, visible = true, focused = false;
  bool fullscreen = false, decorated = false, resizable = true;
  int inner_x = 0, inner_y = 0, outer_x = 0, outer_y = 0;
  unsigned inner_width = 0, inner_height = 0, outer_width = 0, outer_height = 0;
  double scale_factor = 1.0;
  std::string title;
  std::string theme;  // "light" or "dark"
};

// A display as the window system reports it; positions and sizes in physical pixels.
struct MonitorInfo {
  std::string name;
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  int work_x = 0, work_y = 0;  // the work area: the monitor without panels and docks
  unsigned work_width = 0, work_height = 0;
  double scale_factor = 1.0;
  bool primary = false;
};

// The base directories as the page API numbers them.
enum BaseDirectory : int {
  kAudio = 1, kCache, kConfig, kData, kLocalData, kDocument, kDownload, kPicture, kPublic,
  kVideo, kResource, kTemp, kAppConfig, kAppData, kAppLocalData, kAppCache, kAppLog, kDesktop,
  kExecutable, kFont, kHome, kRuntime, kTemplate
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Thread-safe; may block. Errors carry a text for the page.
  virtual Result<std::optional<std::string>> get(const std::string& name) = 0;
  virtual Result<void> set(const std::string& name, const std::string& secret) = 0;
  virtual Result<void> remove(const std::string& name) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The origin the asset protocol serves ("http://kelvaro.localhost:<port>" in the harness,
  // "kelvaro://localhost" on GTK) and the bridge endpoint's origin.
  virtual std::string asset_origin() const = 0;
  virtual std::string bridge_origin() const = 0;
  // The URL schemes the host serves itself ("kelvaro", "kelvaro-ipc"; "http" in the harness).
  virtual std::vector<std::string> own_schemes() const = 0;

  // Runs the event loop on the calling (main) thread; `ready` runs once the loop runs. Returns
  // when quit() is called or the last window closed.
  virtual Result<void> run(std::function<void()> ready) = 0;
  virtual void quit() = 0;
  // Thread-safe: runs `fn` on the main thread, in posting order.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Main thread only: more work is expected within `watch` (the page's next call of a chain of
  // awaited calls), so the event loop need not go to sleep before then. A loop that sleeps has
  // to be woken through the kernel for that work, which costs about as much as the work itself
  // on a busy or virtual machine. A later call can move the end later, never earlier; the watch
  // ends by itself.
  virtual void stay_awake(std::chrono::microseconds watch) { (void)watch; }

  // Main thread only.
  virtual Result<void> create_window(const WindowSpec& spec, WebViewHost& host) = 0;
  virtual void eval_script(const std::string& webview_label, const std::string& script) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual void minimize(const std::string& label) = 0;
  virtual void toggle_maximize(const std::string& label) = 0;
  virtual void close(const std::string& label) = 0;
  virtual void start_dragging(const std::string& label) = 0;
  virtual WindowState window_state(const std::string& label) const = 0;
  // The monitors and the pointer (main thread only); a layer without a display knows neither.
  virtual std::vector<MonitorInfo> monitors() const { return {}; }
  virtual std::optional<Position> cursor_position() const { return std::nullopt; }

  // Any thread except the main one; blocks until the dialog is answered.
  // message: the id of the pressed button, or nothing when the box was cancelled or failed.
  virtual std::optional<int> message_box(const MessageSpec& spec) = 0;
  virtual std::optional<std::string> save_dialog(const SaveSpec& spec) = 0;
  virtual std::optional<std::vector<std::string>> open_dialog(const OpenSpec& spec) = 0;

  // Hands a URL to the desktop's handler (or to `with`). Any thread.
  virtual Result<void> open_url(const std::string& url, const std::optional<std::string>& with) = 0;
  virtual Result<void> reveal_item(const std::string& path) = 0;

  // The folder of a base-directory number (a BaseDirectory) on this system, the application
  // identifier already joined for the application folders (kAppConfig to kAppLog); nothing when
  // the number names no folder here.
  virtual std::optional<std::string> base_folder(int number) const = 0;

  virtual CredentialStore& credentials() = 0;
};

}  // namespace kzv::platform
