// What the file-access tests share: a temporary folder that is removed afterwards, a platform
// whose only working part is the folder lookup, and a way to build bridge calls.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/core/call.h"
#include "host/platform/platform.h"

namespace kzv::fs::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kzv-fs-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    // The canonical spelling, so expected texts match whatever links lead to the temp folder.
    path_ = std::filesystem::canonical(pattern).string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Creates the file (and its folders) with `content`.
  std::string file(const std::string& name, const std::string& content = "x") const {
    const std::string p = *this / name;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string folder(const std::string& name) const {
    const std::string p = *this / name;
    std::filesystem::create_directories(p);
    return p;
  }
  std::string link(const std::string& name, const std::string& target) const {
    const std::string p = *this / name;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::filesystem::create_symlink(target, p);
    return p;
  }

 private:
  std::string path_;
};

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool present(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

class NoCredentials : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>> get(const std::string&) override { return err("none"); }
  Result<void> set(const std::string&, const std::string&) override { return err("none"); }
  Result<void> remove(const std::string&) override { return err("none"); }
};

// Folders only; every window, dialog and shell call is refused or does nothing.
class FolderPlatform : public platform::Platform {
 public:
  std::map<int, std::string> folders;

  std::string asset_origin() const override { return "http://kelvaro.localhost"; }
  std::string bridge_origin() const override { return "http://kelvaro-ipc.localhost"; }
  std::vector<std::string> own_schemes() const override { return {"http"}; }
  Result<void> run(std::function<void()>) override { return err("no event loop"); }
  void quit() override {}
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
  std::optional<int> message_box(const platform::MessageSpec&) override { return std::nullopt; }
  std::optional<std::string> save_dialog(const platform::SaveSpec&) override {
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> open_dialog(const platform::OpenSpec&) override {
    return std::nullopt;
  }
  Result<void> open_url(const std::string&, const std::optional<std::string>&) override {
    return err("no shell");
  }
  Result<void> reveal_item(const std::string&) override { return err("no shell"); }
  std::optional<std::string> base_folder(int number) const override {
    auto it = folders.find(number);
    if (it == folders.end()) return std::nullopt;
    return it->second;
  }
  platform::CredentialStore& credentials() override { return credentials_; }

 private:
  NoCredentials credentials_;
};

}  // namespace kzv::fs::testing
