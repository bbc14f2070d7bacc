/*
 * Tests the scope rule on real temporary folders. The tests cover how path_for_matching follows
 * links, which spellings literal paths produce, and how grant entries with variables compile. They
 * also check that resolve_fs_path puts deny before allow, and what the runtime scope admits,
 * including under concurrent use. TempDir makes files and links under its root R, and
 * FolderPlatform maps base-directory numbers to test folders.
 */
#include "host/services/fs/scope.h"

#include <gtest/gtest.h>

#include <thread>

#include "host/services/fs/runtime_scope.h"
#include "host/services/fs/test_support.h"

namespace kzv::fs {
namespace {

using testing::FolderPlatform;
using testing::TempDir;

// Mirrors the runtime half of resolve_fs_path: an unpreparable path is refused, a deny wins, and
// then an allow is needed.
bool allowed(const RuntimeScope& scope, const std::string& path) {
  auto prepared = path_for_matching(path);
  return prepared && !scope.is_denied(*prepared) && scope.is_allowed(*prepared);
}

TEST(PathForMatching, FollowsEveryLinkAndKeepsTheMissingTail) {
  TempDir t;
  const std::string R = t.path();
  t.file("real/dir/f.txt");
  t.link("link_dir", R + "/real/dir");
  t.link("rel_link", "real/dir");
  // "up" points at its own parent, so ".../dir/up/dir" walks back into dir.
  t.link("real/dir/up", "..");
  // The target of "dangling" does not exist; matching must still use that target, not the link's
  // own path.
  t.link("dangling", R + "/outside/new");
  t.link("chain1", "chain2");
  t.link("chain2", R + "/real");
  t.link("loop1", "loop2");
  t.link("loop2", "loop1");
  // Each input is paired with its expected prepared form, or nullopt where preparation must fail.
  struct Case {
    std::string path;
    std::optional<std::string> prepared;
  } cases[] = {
      {R + "/real/dir/f.txt", R + "/real/dir/f.txt"},
      {R + "/link_dir/f.txt", R + "/real/dir/f.txt"},
      {R + "/rel_link/f.txt", R + "/real/dir/f.txt"},
      {R + "/chain1/dir", R + "/real/dir"},
      {R + "/link_dir/new/deeper", R + "/real/dir/new/deeper"},
      {R + "/dangling", R + "/outside/new"},  // a write here would land in the link's target
      {R + "/dangling/x", R + "/outside/new/x"},
      {R + "/real/dir/up/dir/f.txt", R + "/real/dir/f.txt"},
      {R + "/link_dir/../x", R + "/real/x"},  // ".." leaves the link's target, as the system does
      {R + "//real/./dir/", R + "/real/dir"},
      {R + "/real/dir/f.txt/x", R + "/real/dir/f.txt/x"},
      {R + "/loop1", std::nullopt},
      {R + "/missing/../x", std::nullopt},
      {"", std::nullopt},
      {R + std::string("/real\0x", 7), std::nullopt},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_for_matching(c.path), c.prepared) << c.path;

  // A relative name is made absolute against some folder, so only its first character and ending
  // are checked.
  auto relative = path_for_matching("some-name");
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(relative->front(), '/');
  EXPECT_TRUE(relative->ends_with("/some-name"));
}

TEST(PatternForms, LiteralPathsInEachSpelling) {
  TempDir t;
  const std::string R = t.path();
  t.file("real/f[1].txt");
  t.link("alias", R + "/real");

  // The doubled slash is dropped, and the alias link adds a second, canonical spelling; "[1]" is
  // escaped in both.
  auto forms = literal_file_patterns(R + "/alias//f[1].txt");
  EXPECT_EQ(forms, (std::vector<std::string>{glob::escape(R + "/alias/f[1].txt"),
                                             glob::escape(R + "/real/f[1].txt")}));
  // A path that is canonical already and one that is missing give one spelling.
  EXPECT_EQ(literal_file_patterns(R + "/real/f[1].txt").size(), 1u);
  EXPECT_EQ(literal_file_patterns(R + "/none/x"),
            (std::vector<std::string>{glob::escape(R + "/none/x")}));

  EXPECT_EQ(literal_directory_patterns("/", true), (std::vector<std::string>{"/", "/**"}));
  EXPECT_EQ(literal_directory_patterns(R + "/none/", false),
            (std::vector<std::string>{R + "/none", R + "/none/*"}));
}

TEST(ScopeEntries, VariablesAndLivePatterns) {
  TempDir t;
  const std::string R = t.path();
  FolderPlatform platform;
  // The "[1]" in this folder name checks that a variable's folder is escaped, not read as a
  // character set.
  platform.folders[13] = R + "/cfg[1]/app";
  platform.folders[14] = R + "/data";
  t.folder("data/sub");
  auto patterns_of = [&](const std::string& entry) {
    config::Scope scope;
    scope.allow.push_back({entry, std::nullopt});
    return compile_call_patterns(scope, {}, platform, glob::platform_path_options());
  };
  auto any = [](const CallPatterns& p, const std::string& path) {
    for (const auto& pattern : p.allow)
      if (pattern.matches(path)) return true;
    return false;
  };
  struct Case {
    std::string entry, path;
    bool matches;
  } cases[] = {
      {"$APPCONFIG/config.yaml", R + "/cfg[1]/app/config.yaml", true},
      // The folder of a variable is a real path: its "[1]" is no set.
      {"$APPCONFIG/config.yaml", R + "/cfg1/app/config.yaml", false},
      {"$APPCONFIG", R + "/cfg[1]/app", true},
      {"$APPCONFIG", R + "/cfg[1]/app/config.yaml", false},  // a folder entry allows no contents
      {"$APPCONFIG/../secret", R + "/cfg[1]/app/secret", true},  // ".." is dropped
      {"$APPCONFIG/../secret", R + "/cfg[1]/secret", false},
      {"$APPDATA/*.db", R + "/data/kelvaro.db", true},  // grant entries keep their wildcards
      {"$APPDATA/*.db", R + "/data/sub/kelvaro.db", false},
      {"$APPDATA/**", R + "/data/sub/kelvaro.db", true},
      {"$appdata/kelvaro.db", R + "/data/kelvaro.db", false},  // only the exact spelling counts
      {"$APPDATAX/kelvaro.db", R + "/data/kelvaro.db", false},
      {R + "/data/kelvaro.db", R + "/data/kelvaro.db", true},
  };
  for (const auto& c : cases) {
    auto p = patterns_of(c.entry);
    ASSERT_TRUE(p.ok()) << c.entry << ": " << p.error();
    EXPECT_EQ(any(*p, c.path), c.matches) << c.entry << " vs " << c.path;
  }

  // "***" is not a valid glob, and FolderPlatform has no folder for $FONT, so each fails with its
  // own message.
  auto invalid = patterns_of("$APPDATA/***");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().rfind("invalid glob pattern: ", 0), 0u);
  auto unknown = patterns_of("$FONT/x");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unknown path");
  EXPECT_EQ(base_directory_from_variable("$EXE"), 19);
  EXPECT_EQ(base_directory_from_variable("$TEMPLATE"), 23);
  EXPECT_EQ(base_directory_from_variable("$Exe"), std::nullopt);
}

TEST(ResolveFsPath, DenyBeforeAllow) {
  TempDir t;
  const std::string R = t.path();
  t.file("d/a.txt");
  t.file("d/b.txt");
  FolderPlatform platform;
  RuntimeScope runtime;
  config::Scope global;
  std::vector<config::Scope> command(1);
  // The command scope allows every direct entry of d but denies b.txt.
  command[0].allow.push_back({R + "/d/*", std::nullopt});
  command[0].deny.push_back({R + "/d/b.txt", std::nullopt});
  const ScopeContext scope{platform, runtime, global, command};
  auto resolve = [&](const std::string& path) {
    return resolve_fs_path(FsPath{std::nullopt, path}, std::nullopt, scope);
  };
  EXPECT_TRUE(resolve(R + "/d/a.txt").ok());
  EXPECT_EQ(resolve(R + "/d/b.txt").error(), "forbidden path: " + R + "/d/b.txt");
  // A runtime allow does not lift a grant's deny, and a runtime deny beats a grant's allow.
  runtime.allow_file_in_scope(R + "/d/b.txt");
  EXPECT_FALSE(resolve(R + "/d/b.txt").ok());
  runtime.deny_file_in_scope(R + "/d/a.txt");
  EXPECT_EQ(resolve(R + "/d/a.txt").error(), "forbidden path: " + R + "/d/a.txt");
}

TEST(RuntimeScope, DropsAllowExactlyWhatWasDropped) {
  TempDir t;
  const std::string R = t.path();
  t.file("files/one.tsv");
  t.file("files/two.tsv");
  t.file("files/One.tsv");
  t.file("brk/a[b].tsv");
  t.file("brk/ab.tsv");
  t.file("tree/.hidden");
  t.file("tree/x/y/z.txt");
  t.file("tree-sibling/s.txt");
  t.file("flat/top.txt");
  t.file("flat/sub/deep.txt");
  RuntimeScope scope;
  // The drops are one regular file, one file with brackets in its name, one folder and one path
  // that does not exist.
  scope.allow_dropped_paths({R + "/files/one.tsv", R + "/brk/a[b].tsv", R + "/tree",
                             R + "/not-there"});
  // flat is added without recursion, to contrast with the recursive drop of tree.
  scope.allow_directory_in_scope(R + "/flat", false);
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {R + "/files/one.tsv", true},
      {R + "/files/two.tsv", false},
      {R + "/files/One.tsv", false},
      {R + "/files", false},
      {R + "/brk/a[b].tsv", true},
      {R + "/brk/ab.tsv", false},
      {R + "/tree", true},
      {R + "/tree/.hidden", true},
      {R + "/tree/x/y/z.txt", true},
      {R + "/tree/new-file", true},
      {R + "/tree-sibling/s.txt", false},
      {R + "/not-there/later.txt", true},  // a missing drop counts as a folder
      {R + "/flat/top.txt", true},
      {R + "/flat/sub/deep.txt", false},  // without recursion only the direct entries
      {R, false},
  };
  // A dropped file admits no neighbours and no other case spelling, and "tree-sibling" stays out
  // even though its name begins with "tree".
  for (const auto& c : cases) EXPECT_EQ(allowed(scope, c.path), c.allowed) << c.path;

  // Nothing is kept across runs: a new scope knows none of it.
  RuntimeScope fresh;
  for (const auto& c : cases) EXPECT_FALSE(allowed(fresh, c.path)) << c.path;
}

TEST(RuntimeScope, ConcurrentAddsAndMatchesLoseNothing) {
  TempDir t;
  const std::string R = t.path();
  RuntimeScope scope;
  std::vector<std::thread> threads;
  // Four threads each add fifty distinct files while matching between adds; every one of the two
  // hundred must be found afterwards.
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        scope.allow_file_in_scope(R + "/f" + std::to_string(w) + "-" + std::to_string(i));
        (void)allowed(scope, R + "/f0-0");
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 50; ++i)
      EXPECT_TRUE(allowed(scope, R + "/f" + std::to_string(w) + "-" + std::to_string(i)));
}

}  // namespace
}  // namespace kzv::fs
