// A temporary folder for one test, removed with everything in it when the object goes. Its path
// is the canonical spelling, so expected texts match whatever links lead to the temp folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace kzv::testing {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "kzv-test-") {
    namespace stdfs = std::filesystem;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const stdfs::path candidate =
          stdfs::temp_directory_path() / (std::string(prefix) + std::to_string(random()));
      std::error_code ec;
      if (!stdfs::create_directory(candidate, ec)) continue;  // taken, or not creatable
      stdfs::permissions(candidate, stdfs::perms::owner_all, ec);
      path_ = stdfs::canonical(candidate).string();
      return;
    }
    std::abort();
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
  std::string file(const std::string& name, std::string_view content = "x") const {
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

}  // namespace kzv::testing
