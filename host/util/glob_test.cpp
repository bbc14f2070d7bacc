/*
 * Table-driven tests of Pattern::compile, matches and escape. Each MatchCase compiles one pattern,
 * with options that mimic Linux (both off) or Windows (both on), and checks one path against it.
 * The groups cover wildcards, recursive components, sets, case folding, separators, compile errors
 * and escape.
 */
#include "host/util/glob.h"

#include <gtest/gtest.h>

namespace kzv::glob {
namespace {

// kLinux equals what platform_path_options returns; kWindows sets fold_ascii_case and
// backslash_is_separator in field order.
const Options kLinux{};
const Options kWindows{true, true};

struct MatchCase {
  const char* pattern;
  std::string path;
  bool expected;
  Options options = kLinux;
};

void check(const MatchCase& c) {
  auto p = Pattern::compile(c.pattern, c.options);
  // A pattern that fails to compile stops the case here, instead of showing up as a wrong match
  // result.
  ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error();
  EXPECT_EQ(p->matches(c.path), c.expected) << "pattern " << c.pattern << " path " << c.path;
}

TEST(GlobMatch, Wildcards) {
  // The many-star case builds 17 tokens against 2001 positions and needs no backtracking; with no
  // "b" in the path, it fails.
  const MatchCase cases[] = {
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "a/c", false},
      {"?", "\xC3\xA4", true},  // one character of two bytes
      {"?", "\xFF", true},      // a raw byte is one character
      {"??", "\xC3\xA4", false},
      {"*.tsv", "rollen.tsv", true},
      {"*.tsv", ".tsv", true},
      {"*.tsv", "a/b.tsv", false},
      {"/d/*", "/d/x", true},
      {"/d/*", "/d/.hidden", true},  // a leading dot is matched like any character
      {"/d/*", "/d/x/y", false},
      {"/d/*", "/d", false},
      {"/d/*/z", "/d/x/z", true},
      {"/d/*/z", "/d/x/y/z", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*a*a*a*a*a*a*a*a*b", std::string(2000, 'a'), false},
      {"", "", true},
      {"", "a", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
  };
  for (const auto& c : cases) check(c);
}

TEST(GlobMatch, RecursiveComponents) {
  // "/d/" matches because the tail accepts an empty rest, while "/d" lacks the separator that is a
  // token of its own before `**`. Two `**` in a row may each match nothing.
  const MatchCase cases[] = {
      {"/d/**", "/d/a", true},
      {"/d/**", "/d/a/b/c", true},
      {"/d/**", "/d/.git/config", true},
      {"/d/**", "/d/", true},
      {"/d/**", "/d", false},  // the folder itself needs a pattern of its own
      {"/d/**", "/dx/a", false},
      {"/d/**", "/dx", false},
      {"/d/**/x", "/d/x", true},
      {"/d/**/x", "/d/a/x", true},
      {"/d/**/x", "/d/a/b/x", true},
      {"/d/**/x", "/d/ax", false},
      {"/d/**/x", "/d/a/x/y", false},
      {"/d/**/*.tsv", "/d/a/b.tsv", true},
      {"/d/**/*.tsv", "/d/b.tsv", true},
      {"/d/**/*.tsv", "/d/a/b.kzv", false},
      {"**", "", true},
      {"**", "a/b/c", true},
      {"**/x", "x", true},
      {"**/x", "a/b/x", true},
      {"/a/**/**/b", "/a/b", true},
      {"/a/**/**/b", "/a/x/y/b", true},
  };
  for (const auto& c : cases) check(c);
}

TEST(GlobMatch, Sets) {
  // A `]` right after `[` or `[!` is a member, and a `[` inside a set is ordinary. A separator
  // inside a set never matches, because matching rejects separators before the set is consulted.
  const MatchCase cases[] = {
      {"[abc].tsv", "b.tsv", true},
      {"[abc].tsv", "d.tsv", false},
      {"[!abc].tsv", "d.tsv", true},
      {"[!abc].tsv", "a.tsv", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[a-]x", "-x", true},
      {"[-a]x", "-x", true},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "x", true},
      {"[[]", "[", true},
      {"a[/]b", "a/b", false},   // a set never matches a separator
      {"a[!x]b", "a/b", false},
      {"[\xC3\xA4]", "\xC3\xA4", true},
      {"[z-a]", "m", false},  // a reversed range holds nothing
  };
  for (const auto& c : cases) check(c);
}

TEST(GlobMatch, CaseIsExactUnlessFolded) {
  // This turns folding on and leaves backslash off.
  const Options fold{true, false};
  const MatchCase cases[] = {
      {"/d/a.tsv", "/d/A.TSV", false},
      {"/d/a.tsv", "/d/a.tsv", true},
      {"/d/a.tsv", "/d/A.TSV", true, fold},
      {"/D/Rollen.TSV", "/d/rollen.tsv", true, fold},
      {"/d/\xC3\x84", "/d/\xC3\xA4", false, fold},  // only ASCII letters fold
      {"[a-c]", "B", true, fold},
      {"[a-c]", "B", false},
      {"[!a-c]", "B", false, fold},
  };
  for (const auto& c : cases) check(c);
}

TEST(GlobMatch, Separators) {
  // With both options on, `?` still rejects a backslash, because the backslash is then a
  // separator. The `**` case needs folding as well as either separator.
  const MatchCase cases[] = {
      // Linux: "\" is part of a name, so a pattern with it never reaches a sub-folder.
      {"/d/a\\b", "/d/a\\b", true},
      {"/d/a\\b", "/d/a/b", false},
      {"/d/*", "/d/a\\b", true},
      // Windows: either separator matches either.
      {"C:\\d\\*.tsv", "C:/d/x.tsv", true, kWindows},
      {"C:\\d\\*.tsv", "C:\\d\\x.tsv", true, kWindows},
      {"C:/d/*.tsv", "C:\\d\\x.tsv", true, kWindows},
      {"C:\\d\\*", "C:\\d\\x\\y", false, kWindows},
      {"C:\\d\\**", "c:/D/x\\y", true, kWindows},
      {"C:\\d\\?", "C:\\d\\\\", false, kWindows},
  };
  for (const auto& c : cases) check(c);
}

TEST(GlobCompile, InvalidPatternsNameTheReason) {
  // These fail for three reasons: three stars, a `**` that is not a whole component, and an
  // unclosed bracket. `[]` and `[!]` count as unclosed because their `]` is taken as a member.
  const char* invalid[] = {"***", "/a/***/b", "a**", "**a", "/a/**b", "/a/b**/c",
                           "[abc", "[!", "[]", "[!]", "x[", "/d/[a-"};
  for (const char* text : invalid) {
    auto p = Pattern::compile(text);
    ASSERT_FALSE(p.ok()) << text;
    EXPECT_EQ(p.error().rfind("invalid glob pattern: ", 0), 0u) << p.error();
    // The reason after the prefix must not be empty.
    EXPECT_GT(p.error().size(), std::string("invalid glob pattern: ").size());
  }
  // `**` beside a backslash is a whole component only where the backslash separates.
  EXPECT_FALSE(Pattern::compile("a\\**").ok());
  // With kWindows the backslash separates, so `**` stands as a whole component.
  EXPECT_TRUE(Pattern::compile("a\\**", kWindows).ok());
}

TEST(GlobEscape, LiteralPathsMatchOnlyThemselves) {
  struct Case {
    std::string name;
    std::vector<std::string> others;
  } cases[] = {
      {"/d/a[b].tsv", {"/d/ab.tsv", "/d/a[b].tsvx", "/d/a.tsv"}},
      {"/d/x*.tsv", {"/d/xyz.tsv", "/d/x.tsv"}},
      {"/d/q?.tsv", {"/d/qq.tsv", "/d/q.tsv"}},
      {"/d/[]", {"/d/]", "/d/["}},
      {"/d/]x[", {"/d/x"}},
      {"/d/**", {"/d/a/b", "/d/a"}},
      {"/d/[!a]", {"/d/b", "/d/!"}},
  };
  // Each literal must match itself, while the other paths show that its brackets, stars and
  // question marks no longer act as wildcards.
  for (const auto& c : cases) {
    auto p = Pattern::compile(escape(c.name));
    ASSERT_TRUE(p.ok()) << c.name << ": " << p.error();
    EXPECT_TRUE(p->matches(c.name)) << c.name;
    for (const auto& other : c.others) EXPECT_FALSE(p->matches(other)) << c.name << " vs " << other;
  }
  // Each wildcard character becomes a one-member set, and everything else is copied as it is.
  EXPECT_EQ(escape("a[b]*?c"), "a[[]b[]][*][?]c");
  EXPECT_EQ(escape("/plain/path"), "/plain/path");
}

}  // namespace
}  // namespace kzv::glob
