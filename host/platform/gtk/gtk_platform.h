// The Linux platform layer: one GTK 3 window per WindowSpec holding a WebKitGTK web view, the
// asset origin and the bridge endpoint as two custom URI schemes, GTK dialogs, the desktop's URL
// handler, and drag-and-drop on the web view widget.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/platform/platform.h"

namespace kzv::platform::gtk {

inline constexpr const char* kAssetScheme = "kelvaro";
inline constexpr const char* kBridgeScheme = "kelvaro-ipc";
inline constexpr const char* kAssetOrigin = "kelvaro://localhost";
inline constexpr const char* kBridgeOrigin = "kelvaro-ipc://localhost";
// The script message handler behind window.kzvNative.postMessage.
inline constexpr const char* kNativeHandler = "kzvNative";

struct GtkPlatformOptions {
  // Base folders by number (see Platform::base_folder); nothing when the number names none.
  std::function<std::optional<std::string>(int)> base_folder;
  std::unique_ptr<CredentialStore> credentials;
  // The first window's web view accepts WebKit's WebDriver session (see automation.h).
  bool automation = false;
  // How the program names itself to the desktop, set once for the process when GTK starts:
  // `application_name` is what people read (GTK's application name, the name of the program's
  // application over AT-SPI), `program_name` the application identifier (the program name and
  // the windows' class). Empty: GTK's defaults, the binary's name.
  std::string application_name;
  std::string program_name;
};

class GtkPlatform final : public Platform {
 public:
  explicit GtkPlatform(GtkPlatformOptions options);
  ~GtkPlatform() override;
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  std::string asset_origin() const override { return kAssetOrigin; }
  std::string bridge_origin() const override { return kBridgeOrigin; }
  std::vector<std::string> own_schemes() const override { return {kAssetScheme, kBridgeScheme}; }

  Result<void> run(std::function<void()> ready) override;
  void quit() override;
  void post_to_main(std::function<void()> fn) override;
  void stay_awake(std::chrono::microseconds watch) override;

  Result<void> create_window(const WindowSpec& spec, WebViewHost& host) override;
  void eval_script(const std::string& webview_label, const std::string& script) override;
  bool has_window(const std::string& label) const override;
  void minimize(const std::string& label) override;
  void toggle_maximize(const std::string& label) override;
  void close(const std::string& label) override;
  void start_dragging(const std::string& label) override;
  WindowState window_state(const std::string& label) const override;

  std::optional<int> message_box(const MessageSpec& spec) override;
  std::optional<std::string> save_dialog(const SaveSpec& spec) override;
  std::optional<std::vector<std::string>> open_dialog(const OpenSpec& spec) override;

  Result<void> open_url(const std::string& url, const std::optional<std::string>& with) override;
  Result<void> reveal_item(const std::string& path) override;

  std::optional<std::string> base_folder(int number) const override;
  CredentialStore& credentials() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kzv::platform::gtk
