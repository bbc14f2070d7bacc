#include "host/platform/gtk/dialog_rules.h"

#include <gtest/gtest.h>

#include <set>

namespace kzv::platform::gtk {
namespace {

TEST(StartLocation, FollowsTheDefaultPathRules) {
  const std::set<std::string> folders = {"/home/ed/docs", "/"};
  auto is_folder = [&](const std::string& p) { return folders.count(p) > 0; };
  struct Case {
    const char* path;
    std::optional<std::string> folder, name;
  };
  const Case cases[] = {
      {"", {}, {}},
      // an existing folder opens there and proposes nothing
      {"/home/ed/docs", "/home/ed/docs", {}},
      {"/home/ed//docs/", "/home/ed/docs", {}},
      {"/", "/", {}},
      // otherwise the parent is the folder and the last part the proposed name
      {"/home/ed/docs/liste.kzv", "/home/ed/docs", "liste.kzv"},
      {"/home/ed/new/liste.kzv", "/home/ed/new", "liste.kzv"},
      {"/liste.kzv", "/", "liste.kzv"},
      {"/home/ed/./docs/x.kzv", "/home/ed/docs", "x.kzv"},
      // a bare name only proposes the name; the folder is the system's choice
      {"converted.kzv", {}, "converted.kzv"},
      // a relative parent cannot be a start folder without a current directory
      {"sub/liste.kzv", {}, "liste.kzv"},
      // a path ending in a separator names a folder, existing or not
      {"/home/ed/missing/", "/home/ed/missing", {}},
  };
  for (const Case& c : cases) {
    StartLocation where = start_location(c.path, is_folder);
    EXPECT_EQ(where.folder, c.folder) << c.path;
    EXPECT_EQ(where.name, c.name) << c.path;
  }
}

TEST(SaveStartLocation, ANameAloneStartsInTheLastChosenFolderOrTheFallback) {
  const std::set<std::string> folders = {"/home/ed/docs", "/home/ed/Dokumente", "/srv/listen"};
  auto is_folder = [&](const std::string& p) { return folders.count(p) > 0; };
  const std::string fallback = "/home/ed/Dokumente";
  struct Case {
    std::optional<std::string> path, last;
    std::optional<std::string> folder, name;
  };
  const Case cases[] = {
      // a bare name: the folder of the last choice, before any choice the fallback
      {"besetzung.kzv", "/srv/listen", "/srv/listen", "besetzung.kzv"},
      {"besetzung.kzv", {}, fallback, "besetzung.kzv"},
      // no default path at all: the same, with nothing proposed
      {{}, "/srv/listen", "/srv/listen", {}},
      {{}, {}, fallback, {}},
      {"", {}, fallback, {}},
      // a relative parent is no folder either
      {"sub/liste.kzv", "/srv/listen", "/srv/listen", "liste.kzv"},
      // a last folder that has gone since falls back
      {"besetzung.kzv", "/srv/weg", fallback, "besetzung.kzv"},
      // a default path that names a folder, or a folder and a name, wins over both
      {"/home/ed/docs", "/srv/listen", "/home/ed/docs", {}},
      {"/home/ed/docs/liste.kzv", "/srv/listen", "/home/ed/docs", "liste.kzv"},
      {"/home/ed/missing/", "/srv/listen", "/home/ed/missing", {}},
      {"/home/ed/new/liste.kzv", {}, "/home/ed/new", "liste.kzv"},
  };
  for (const Case& c : cases) {
    StartLocation where = save_start_location(c.path, is_folder, c.last, fallback);
    std::string trace = c.path.value_or("(none)") + " after " + c.last.value_or("(none)");
    EXPECT_EQ(where.folder, c.folder) << trace;
    EXPECT_EQ(where.name, c.name) << trace;
  }
}

TEST(SaveFallbackFolder, TheDocumentsFolderWhenItIsOneElseHome) {
  const std::set<std::string> folders = {"/home/ed/Dokumente", "/home/ed"};
  auto is_folder = [&](const std::string& p) { return folders.count(p) > 0; };
  EXPECT_EQ(save_fallback_folder("/home/ed/Dokumente", "/home/ed", is_folder), "/home/ed/Dokumente");
  EXPECT_EQ(save_fallback_folder("/home/ed/Documents", "/home/ed", is_folder), "/home/ed");
  EXPECT_EQ(save_fallback_folder("", "/home/ed", is_folder), "/home/ed");
  EXPECT_EQ(save_fallback_folder(std::nullopt, "/home/ed", is_folder), "/home/ed");
}

TEST(FolderOfChoice, TheChosenFilesFolderOrTheChosenFolder) {
  EXPECT_EQ(folder_of_choice("/srv/listen/a.kzv", false), "/srv/listen");
  EXPECT_EQ(folder_of_choice("/a.kzv", false), "/");
  EXPECT_EQ(folder_of_choice("/srv//listen/./a.kzv", false), "/srv/listen");
  EXPECT_EQ(folder_of_choice("/srv/listen", true), "/srv/listen");
  EXPECT_EQ(folder_of_choice("/srv/listen/", true), "/srv/listen");
  EXPECT_EQ(folder_of_choice("/", true), "/");
}

TEST(OfferedFilters, OneEntryPerFilterOrAllFiles) {
  auto none = offered_filters({});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].name, "All Files");
  EXPECT_EQ(none[0].patterns, std::vector<std::string>{"*"});

  auto some = offered_filters({{"KZV Datei", {"kzv"}}, {"Texte", {"a", "b"}}, {"Leer", {}}});
  ASSERT_EQ(some.size(), 3u);
  EXPECT_EQ(some[0].name, "KZV Datei");
  EXPECT_EQ(some[0].patterns, std::vector<std::string>{"*.kzv"});
  EXPECT_EQ(some[1].patterns, (std::vector<std::string>{"*.a", "*.b"}));
  EXPECT_TRUE(some[2].patterns.empty());
}

TEST(DefaultExtension, AppendedOnlyToANameWithoutOne) {
  const std::vector<FileFilter> kzv = {{"KZV Datei", {"kzv", "bin"}}, {"Andere", {"txt"}}};
  struct Case {
    const char* chosen;
    std::vector<FileFilter> filters;
    const char* expected;
  };
  const Case cases[] = {
      {"/tmp/liste", kzv, "/tmp/liste.kzv"},
      {"/tmp/liste.kzv", kzv, "/tmp/liste.kzv"},
      {"/tmp/liste.txt", kzv, "/tmp/liste.txt"},
      // a dot in a folder name is no extension of the file
      {"/tmp/v1.2/liste", kzv, "/tmp/v1.2/liste.kzv"},
      {"/tmp/liste", {}, "/tmp/liste"},
      {"/tmp/liste", {{"Alles", {}}, {"KZV", {"kzv"}}}, "/tmp/liste"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_default_extension(c.chosen, c.filters), c.expected) << c.chosen;
  }
}

TEST(EscapeMnemonic, DoublesUnderscores) {
  EXPECT_EQ(escape_mnemonic("Weiter"), "Weiter");
  EXPECT_EQ(escape_mnemonic("_a_b"), "__a__b");
}

}  // namespace
}  // namespace kzv::platform::gtk
