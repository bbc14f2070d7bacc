// A temporary folder and a platform whose only working part is the folder lookup, pointing the
// application configuration folder into that temporary folder. Shared by the SQL service's
// tests and its benchmark.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/platform/platform.h"

namespace kzv::sql::testing {

// Creates a uniquely named folder under the system temporary folder, and deletes it with all its
// contents on destruction.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kzv-sql-XXXXXX").string();
    // mkdtemp replaces the six X's in place, which is why the pattern is passed as mutable data().
    // A constructor has no error result, so failure aborts.
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // tmp / "x.db" gives path + "/x.db" as a plain string.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Every credential call fails with "none", so code under test sees a store that always errors.
class NoCredentials : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>> get(const std::string&) override { return err("none"); }
  Result<void> set(const std::string&, const std::string&) override { return err("none"); }
  Result<void> remove(const std::string&) override { return err("none"); }
};

// Folders only; every window, dialog and shell call is refused or does nothing.
class FolderPlatform : public platform::Platform {
 public:
  // An empty `config_dir` makes the configuration folder unknown.
  explicit FolderPlatform(std::string config_dir) : config_dir_(std::move(config_dir)) {}

  std::string asset_origin() const override { return "http://kelvaro.localhost"; }
  std::string bridge_origin() const override { return "http://kelvaro-ipc.localhost"; }
  std::vector<std::string> own_schemes() const override { return {"http"}; }
  // run fails at once, so nothing waits on an event loop.
  Result<void> run(std::function<void()>) override { return err("no event loop"); }
  void quit() override {}
  // Runs fn on the calling thread right away, so posted work has finished before post_to_main
  // returns.
  void post_to_main(std::function<void()> fn) override { fn(); }
  Result<void> create_window(const platform::WindowSpec&, platform::WebViewHost&) override {
    return err("no windows");
  }
  void eval_script(const std::string&, const std::string&) override {}
  bool has_window(const std::string&) const override { return false; }
  void minimize(const std::string&) override {}
  void toggle_maximize(const std::string&) override {}
  void close(const std::string&) override {}
  void start_dragging(const std::string&) override {}
  platform::WindowState window_state(const std::string&) const override { return {}; }
  std::optional<int> message_box(const platform::MessageSpec&) override { return {}; }
  std::optional<std::string> save_dialog(const platform::SaveSpec&) override { return {}; }
  std::optional<std::vector<std::string>> open_dialog(const platform::OpenSpec&) override {
    return {};
  }
  Result<void> open_url(const std::string&, const std::optional<std::string>&) override {
    return err("no shell");
  }
  Result<void> reveal_item(const std::string&) override { return err("no shell"); }
  std::optional<std::string> base_folder(int number) const override {
    // Only folder number 13 is answered, and only when a folder was given; any other number, or an
    // empty config_dir_, answers nothing.
    if (number == 13 && !config_dir_.empty()) return config_dir_;
    return std::nullopt;
  }
  platform::CredentialStore& credentials() override { return credentials_; }

 private:
  std::string config_dir_;
  NoCredentials credentials_;
};

}  // namespace kzv::sql::testing
