// An in-process Platform for unit tests. Nothing is shown and nothing leaves the process:
//
//   kzv::platform::FakePlatform fake;            // GTK-like origins; see Options
//   fake.create_window({.label = "main"}, host);  // or add_window("main")
//   ... code under test calls post_to_main / eval_script / dialogs ...
//   fake.pump();                                  // runs what was posted, on this thread
//   fake.scripts("main");                         // every script evaluated in that web view
//
// - The thread that constructs the fake counts as the main thread (is_main_thread()).
//   post_to_main() only queues; pump() / pump_until() run the queue on the calling thread.
// - Dialogs are answered from queues filled by the test (answer_message, answer_save,
//   answer_open); an empty queue answers as a cancel. Every shown dialog is recorded.
// - open_url / reveal_item are recorded, never launched; fail_open_url() makes them fail.
// - base_folder() answers folders below a fresh temporary directory that the destructor
//   removes: <root>/<name> for the user folders and <root>/config/<identifier>,
//   <root>/data/<identifier>, ... for the application folders (13-17). The user folders exist;
//   the application folders are not created.
// - Window state, monitors and the pointer are what the test set (set_window_state,
//   set_monitors, set_cursor_position); minimize / toggle_maximize / close change the state.
// - credentials() is an in-memory store; fail_credentials(text) makes every call fail.
// Everything is thread-safe where the Platform interface says "any thread".
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/platform/platform.h"

namespace kzv::platform {

class FakeCredentialStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(const std::string& name) override;
  Result<void> set(const std::string& name, const std::string& secret) override;
  Result<void> remove(const std::string& name) override;

  // Makes every later call fail with `text`; an empty text makes the store work again.
  void fail_with(std::string text);
  std::map<std::string, std::string> entries() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  std::string failure_;
};

class FakePlatform : public Platform {
 public:
  struct Options {
    std::string asset_origin = "kelvaro://localhost";
    std::string bridge_origin = "kelvaro-ipc://localhost";
    std::vector<std::string> own_schemes = {"kelvaro", "kelvaro-ipc"};
    std::string identifier = "com.veltranedb.kelvaro.desktop";
  };

  FakePlatform();
  explicit FakePlatform(Options options);
  ~FakePlatform() override;

  // --- Platform ---
  std::string asset_origin() const override { return options_.asset_origin; }
  std::string bridge_origin() const override { return options_.bridge_origin; }
  std::vector<std::string> own_schemes() const override { return options_.own_schemes; }

  // Calls `ready`, then pumps posted work until quit() (or the last window closes).
  Result<void> run(std::function<void()> ready) override;
  void quit() override;
  void post_to_main(std::function<void()> fn) override;
  // Only records the watch (awake_calls).
  void stay_awake(std::chrono::microseconds watch) override;

  Result<void> create_window(const WindowSpec& spec, WebViewHost& host) override;
  void eval_script(const std::string& webview_label, const std::string& script) override;
  bool has_window(const std::string& label) const override;
  void minimize(const std::string& label) override;
  void toggle_maximize(const std::string& label) override;
  void close(const std::string& label) override;
  void start_dragging(const std::string& label) override;
  WindowState window_state(const std::string& label) const override;
  std::vector<MonitorInfo> monitors() const override { return monitors_; }
  std::optional<Position> cursor_position() const override { return cursor_; }

  std::optional<int> message_box(const MessageSpec& spec) override;
  std::optional<std::string> save_dialog(const SaveSpec& spec) override;
  std::optional<std::vector<std::string>> open_dialog(const OpenSpec& spec) override;

  Result<void> open_url(const std::string& url, const std::optional<std::string>& with) override;
  Result<void> reveal_item(const std::string& path) override;

  std::optional<std::string> base_folder(int number) const override;
  CredentialStore& credentials() override { return credentials_; }

  // --- test side ---
  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Runs every queued main-thread job (also those queued while it runs); returns how many ran.
  size_t pump();
  // Pumps until `done()` holds or `timeout` passes; returns done().
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // A window without a web view host, for tests that need has_window() only.
  void add_window(const std::string& label, WindowState state = {});
  const WindowSpec* window_spec(const std::string& label) const;
  WebViewHost* web_view_host(const std::string& label) const;
  int drag_count(const std::string& label) const;
  int close_count() const { return close_count_; }
  // Every stay_awake() watch, in order, and whether each came on the main thread.
  std::vector<std::pair<std::chrono::microseconds, bool>> awake_calls() const;
  // What monitors() and cursor_position() answer (none by default).
  void set_monitors(std::vector<MonitorInfo> monitors) { monitors_ = std::move(monitors); }
  void set_cursor_position(std::optional<Position> cursor) { cursor_ = cursor; }
  // Replaces the recorded state of a window, as if the system had changed it.
  void set_window_state(const std::string& label, WindowState state);

  std::vector<std::string> scripts(const std::string& webview_label) const;
  std::vector<std::string> take_scripts(const std::string& webview_label);

  void answer_message(std::optional<int> pressed);
  void answer_save(std::optional<std::string> path);
  void answer_open(std::optional<std::vector<std::string>> paths);
  std::vector<MessageSpec> messages_shown() const;
  std::vector<SaveSpec> saves_shown() const;
  std::vector<OpenSpec> opens_shown() const;

  struct OpenedUrl {
    std::string url;
    std::optional<std::string> with;
  };
  std::vector<OpenedUrl> opened_urls() const;
  std::vector<std::string> revealed_items() const;
  void fail_open_url(std::string text);

  const std::string& temp_root() const { return root_; }
  FakeCredentialStore& fake_credentials() { return credentials_; }

 private:
  struct Window {
    WindowSpec spec;
    WebViewHost* host = nullptr;
    WindowState state;
    int drags = 0;
  };

  Options options_;
  std::thread::id main_thread_;
  std::string root_;

  mutable std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;

  std::map<std::string, Window> windows_;
  int close_count_ = 0;
  std::vector<std::pair<std::chrono::microseconds, bool>> awake_calls_;  // under queue_mutex_
  std::vector<MonitorInfo> monitors_;
  std::optional<Position> cursor_;
  std::map<std::string, std::vector<std::string>> scripts_;

  mutable std::mutex dialog_mutex_;
  std::deque<std::optional<int>> message_answers_;
  std::deque<std::optional<std::string>> save_answers_;
  std::deque<std::optional<std::vector<std::string>>> open_answers_;
  std::vector<MessageSpec> messages_;
  std::vector<SaveSpec> saves_;
  std::vector<OpenSpec> opens_;
  std::vector<OpenedUrl> opened_;
  std::vector<std::string> revealed_;
  std::string open_failure_;

  FakeCredentialStore credentials_;
};

}  // namespace kzv::platform
