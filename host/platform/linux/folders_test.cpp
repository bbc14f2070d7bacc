/*
 * Tests linux_base_folder against a scratch home under the system temp folder. The fixture clears
 * every variable the code reads and sets only HOME, so the defaults hold whatever the real
 * environment says. Each test then sets the XDG variables or writes a user-dirs.dirs it needs. The
 * numbers used are BaseDirectory values, each case pairing a number with its expected folder.
 */
#include "host/platform/linux/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace kzv::platform {
namespace {

namespace fs = std::filesystem;

const char* const kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_RUNTIME_DIR", "XDG_BIN_HOME", "TMPDIR"};

// Points HOME and XDG_* at a temporary folder for one test and puts the old values back.
class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) {
      const char* old = getenv(v);
      // Only variables that were set are saved. TearDown unsets all of them first, so variables
      // that were unset before stay unset.
      if (old) saved_[v] = old;
    }
    // The process id keeps concurrent test processes from sharing a scratch folder.
    root_ = fs::temp_directory_path() / ("kzv-folders-" + std::to_string(getpid()));
    fs::create_directories(root_ / "home");
    // Cleared before HOME is set, so an XDG variable from the real environment cannot leak into a
    // test.
    for (const char* v : kVars) unsetenv(v);
    setenv("HOME", home().c_str(), 1);
  }
  void TearDown() override {
    for (const char* v : kVars) unsetenv(v);
    for (auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
    fs::remove_all(root_);
  }
  std::string home() const { return (root_ / "home").string(); }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }
  void write_user_dirs(const std::string& folder, const std::string& text) {
    fs::create_directories(folder);
    // The temporary ofstream is flushed and closed at the end of this statement, before any read.
    std::ofstream(folder + "/user-dirs.dirs") << text;
  }

  fs::path root_;
  std::map<std::string, std::string> saved_;
};

const std::string kId = "com.veltranedb.kelvaro.desktop";

TEST_F(FoldersTest, DefaultsBelowHomeWhenNoXdgVariableIsSet) {
  const std::string h = home();
  struct Case { int number; std::optional<std::string> want; };
  const Case cases[] = {
      {1, h + "/Music"},       {2, h + "/.cache"},
      {3, h + "/.config"},     {4, h + "/.local/share"},
      {5, h + "/.local/share"}, {6, h + "/Documents"},
      {7, h + "/Downloads"},   {8, h + "/Pictures"},
      {9, h + "/Public"},      {10, h + "/Videos"},
      {12, "/tmp"},
      {13, h + "/.config/" + kId}, {14, h + "/.local/share/" + kId},
      {15, h + "/.local/share/" + kId}, {16, h + "/.cache/" + kId},
      {17, h + "/.local/share/" + kId + "/logs"},
      {18, h + "/Desktop"},    {19, h + "/.local/bin"},
      {20, h + "/.local/share/fonts"}, {21, h},
      {22, std::nullopt},      {23, h + "/Templates"},
      {0, std::nullopt},       {24, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(linux_base_folder(c.number, kId), c.want) << c.number;
}

TEST_F(FoldersTest, XdgVariablesWinAndRelativeOnesAreIgnored) {
  setenv("XDG_CONFIG_HOME", at("cfg").c_str(), 1);
  setenv("XDG_DATA_HOME", at("dat").c_str(), 1);
  // A relative value counts as unset, so case 16 below falls back to home/.cache.
  setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: ignored
  setenv("XDG_RUNTIME_DIR", at("run").c_str(), 1);
  setenv("TMPDIR", at("tmp").c_str(), 1);
  EXPECT_EQ(linux_base_folder(13, kId), at("cfg") + "/" + kId);
  EXPECT_EQ(linux_base_folder(14, kId), at("dat") + "/" + kId);
  // Config and data must not collapse to one folder when both variables are set.
  EXPECT_NE(linux_base_folder(13, kId), linux_base_folder(14, kId));
  EXPECT_EQ(linux_base_folder(16, kId), home() + "/.cache/" + kId);
  EXPECT_EQ(linux_base_folder(17, kId), at("dat") + "/" + kId + "/logs");
  EXPECT_EQ(linux_base_folder(20, kId), at("dat") + "/fonts");
  EXPECT_EQ(linux_base_folder(22, kId), at("run"));
  EXPECT_EQ(linux_base_folder(12, kId), at("tmp"));
}

TEST_F(FoldersTest, UserDirsFileIsReadFromTheConfigFolder) {
  setenv("XDG_CONFIG_HOME", at("cfg").c_str(), 1);
  // Covers a comment, $HOME expansion, an absolute path and leading spaces. It also covers
  // "$HOME/" alone, escaped quotes, an unquoted value, a relative value, "$HOMEX" and a repeated
  // key.
  write_user_dirs(at("cfg"),
                  "# written by xdg-user-dirs-update\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n"
                  "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
                  "  XDG_MUSIC_DIR=\"$HOME/\"\n"
                  "XDG_PICTURES_DIR=\"$HOME/Bilder mit \\\"Zitat\\\"\"\n"
                  "XDG_VIDEOS_DIR=relative-is-not-allowed\n"
                  "XDG_DESKTOP_DIR=\"Schreibtisch\"\n"
                  "XDG_TEMPLATES_DIR=\"$HOMEX/Vorlagen\"\n"
                  "XDG_PUBLICSHARE_DIR=\"$HOME/Alt\"\n"
                  "XDG_PUBLICSHARE_DIR=\"$HOME/Neu\"\n");
  const std::string h = home();
  EXPECT_EQ(linux_base_folder(7, kId), h + "/Herunterladen");
  EXPECT_EQ(linux_base_folder(6, kId), "/srv/docs");
  EXPECT_EQ(linux_base_folder(1, kId), h);  // "$HOME/" names the home folder itself
  EXPECT_EQ(linux_base_folder(8, kId), h + "/Bilder mit \"Zitat\"");
  // Entries that are no absolute path fall back to the usual default.
  EXPECT_EQ(linux_base_folder(10, kId), h + "/Videos");
  EXPECT_EQ(linux_base_folder(18, kId), h + "/Desktop");
  EXPECT_EQ(linux_base_folder(23, kId), h + "/Templates");
  EXPECT_EQ(linux_base_folder(9, kId), h + "/Neu");  // the last line wins
}

TEST_F(FoldersTest, ExecutableFolderIsWhereThisProgramLives) {
  auto folder = linux_base_folder(11, kId);
  ASSERT_TRUE(folder);
  // The folder must contain a file named like the test binary itself.
  EXPECT_TRUE(fs::exists(fs::path(*folder) / fs::read_symlink("/proc/self/exe").filename()));
}

}  // namespace
}  // namespace kzv::platform
