// The harness platform layer: the host core behind a loopback HTTP server, for end-to-end tests
// in a headless browser. One port on 127.0.0.1 carries two origins told apart by the Host
// header: the asset origin (pages and files, with the page scripts injected into documents) and
// the bridge origin (the bridge endpoint, the native message channel at /native, the push
// channel at /events and the control endpoints at /control/, which only a caller holding the
// control token may use). Its main thread runs a loop of ours; HTTP threads hand every request
// to it and wait for the answer. Never part of the shipped program.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/platform/platform.h"

namespace kzv::harness {

class MainLoop;
class PushChannel;
class Recorder;

struct HarnessOptions {
  int port = 0;                   // 0: the system picks a free one
  // The program stops on SIGTERM (which its main blocks in every thread) and when its standard
  // input closes; tests that run the platform in-process turn both off.
  bool stop_on_sigterm = false;
  bool stop_on_stdin_close = false;
  std::FILE* announce_to = stdout;  // where the one JSON line goes once the window exists
  // Folders and credentials of the system; tests hand in their own.
  std::function<std::optional<std::string>(int)> base_folder;
  std::unique_ptr<platform::CredentialStore> credentials;
};

class HarnessPlatform : public platform::Platform {
 public:
  // Binds the port at once; throws std::runtime_error when it cannot.
  explicit HarnessPlatform(HarnessOptions options);
  ~HarnessPlatform() override;

  int port() const { return port_; }
  const std::string& control_token() const { return token_; }
  // {"port", "assetOrigin", "bridgeOrigin", "controlToken"} as one line of JSON.
  std::string announcement() const;

  std::string asset_origin() const override;
  std::string bridge_origin() const override;
  std::vector<std::string> own_schemes() const override;

  Result<void> run(std::function<void()> ready) override;
  void quit() override;
  void post_to_main(std::function<void()> fn) override;

  Result<void> create_window(const platform::WindowSpec& spec,
                             platform::WebViewHost& host) override;
  void eval_script(const std::string& webview_label, const std::string& script) override;
  bool has_window(const std::string& label) const override;
  void minimize(const std::string& label) override;
  void toggle_maximize(const std::string& label) override;
  void close(const std::string& label) override;
  void start_dragging(const std::string& label) override;
  platform::WindowState window_state(const std::string& label) const override;

  std::optional<int> message_box(const platform::MessageSpec& spec) override;
  std::optional<std::string> save_dialog(const platform::SaveSpec& spec) override;
  std::optional<std::vector<std::string>> open_dialog(const platform::OpenSpec& spec) override;

  Result<void> open_url(const std::string& url, const std::optional<std::string>& with) override;
  Result<void> reveal_item(const std::string& path) override;

  std::optional<std::string> base_folder(int number) const override;
  platform::CredentialStore& credentials() override;

  struct Http;  // the HTTP side, in harness_http.cpp

 private:
  friend struct Http;

  // The live window, main thread only.
  struct Window {
    platform::WindowSpec spec;
    platform::WebViewHost* host = nullptr;
    bool minimized = false, maximized = false, closed = false;
    int drag_starts = 0;
  };
  Window* live_window(const std::string& label);
  const Window* live_window(const std::string& label) const;
  void start_watchers();
  void stop_server(bool wait);

  HarnessOptions options_;
  std::shared_ptr<MainLoop> loop_;
  std::unique_ptr<PushChannel> push_;
  std::unique_ptr<Recorder> recorder_;
  std::unique_ptr<Http> http_;
  std::thread server_thread_;
  std::optional<Window> window_;
  std::string token_;
  int port_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> server_done_{false};
  std::atomic<bool> stop_sent_{false};
};

}  // namespace kzv::harness
