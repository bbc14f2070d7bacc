/*
 * Table tests of the path argument: which texts parse as URLs or plain paths and which are refused
 * for "..", the local path of URLs including those that must fail, the quoting of a refused path
 * in the invalid-argument text, and joining with a base directory.
 */
#include "host/services/fs/fs_path.h"

#include <gtest/gtest.h>

namespace kzv::fs {
namespace {

TEST(ParseFsPath, UrlsPlainPathsAndTraversal) {
  struct Case {
    std::string text;
    bool is_url;
    bool refused;  // with the traversal refusal
  } cases[] = {
      {"/tmp/a.tsv", false, false},
      {"relative/a.tsv", false, false},
      {"C:\\Daten\\rollen.tsv", false, false},  // one-letter scheme: a plain name
      {"c:/Daten/rollen.tsv", false, false},
      {"file:///tmp/a.tsv", true, false},
      {"file:///tmp/../etc/passwd", true, false},  // URL parsing already removed the ".."
      {"http://localhost/tmp/a", true, false},
      {"..", false, true},
      {"../a", false, true},
      {"/tmp/..", false, true},
      {"/tmp/../etc", false, true},
      {"a/b/../../c", false, true},
      {"/tmp/.../a", false, false},  // three dots: an ordinary name
      {"/tmp/..a/b", false, false},
      {"/tmp/a../b", false, false},
      {"/tmp/..\\x", false, false},  // "\" is part of the name here
      {"", false, false},
  };
  for (const auto& c : cases) {
    auto p = parse_fs_path(c.text);
    // A refused case must fail with exactly the traversal text. An accepted plain path, the empty
    // one included, must come back unchanged.
    if (c.refused) {
      ASSERT_FALSE(p.ok()) << c.text;
      EXPECT_EQ(p.error(), kTraversalRefusal);
      continue;
    }
    ASSERT_TRUE(p.ok()) << c.text << ": " << p.error();
    EXPECT_EQ(p->url.has_value(), c.is_url) << c.text;
    if (!c.is_url) {
      EXPECT_EQ(p->plain, c.text);
    }
  }
  // Checks only the tail of the refusal text; the "unsafe path: " prefix is not asserted here.
  EXPECT_TRUE(kTraversalRefusal.ends_with(
      "cannot traverse directory, rewrite the path without the use of `../`"));
}

// Covers host case-folding, percent decoding after URL parsing, dropped query and fragment, and
// non-file schemes whose path is still taken. A foreign host, invalid UTF-8, a decoded "/" or a
// NUL must fail.
TEST(ParseFsPath, LocalPathOfUrl) {
  struct Case {
    std::string url;
    std::string local;  // empty: "URL is not a valid path"
  } cases[] = {
      {"file:///tmp/a.tsv", "/tmp/a.tsv"},
      {"file://localhost/tmp/a.tsv", "/tmp/a.tsv"},
      {"file://LOCALHOST/tmp/a.tsv", "/tmp/a.tsv"},
      {"file:///tmp/a%20b%C3%A4.tsv", "/tmp/a b\xC3\xA4.tsv"},
      {"file:///tmp/%5Bx%5D", "/tmp/[x]"},
      {"file:///tmp/sub/%2E%2E/a", "/tmp/a"},
      {"file:///tmp/a?query#frag", "/tmp/a"},
      {"file:///C:/Daten/rollen.tsv", "/C:/Daten/rollen.tsv"},
      {"file:///", "/"},
      {"http://localhost/tmp/a", "/tmp/a"},
      {"kelvaro:/tmp/a", "/tmp/a"},
      {"file://server/share/a.tsv", ""},
      {"http://example.com/tmp/a", ""},
      {"mailto:someone@example.com", ""},
      {"file:///tmp/%FF", ""},                   // not UTF-8
      {"file:///tmp/a%2Fb", ""},                 // a decoded separator
      {"file:///tmp/x%2F..%2F..%2Fetc%2Fpasswd", ""},
      {"file:///tmp/a%00b", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_fs_path(c.url);
    ASSERT_TRUE(parsed.ok()) << c.url;
    ASSERT_TRUE(parsed->url.has_value()) << c.url;
    auto local = to_local_path(*parsed);
    // An empty expected path marks a case that must fail with the fixed text.
    if (c.local.empty()) {
      ASSERT_FALSE(local.ok()) << c.url << " gave " << *local;
      EXPECT_EQ(local.error(), "URL is not a valid path");
    } else {
      ASSERT_TRUE(local.ok()) << c.url << ": " << local.error();
      EXPECT_EQ(*local, c.local) << c.url;
    }
  }
}

TEST(ParseFsPath, InvalidValueQuotesThePath) {
  EXPECT_EQ(invalid_path_value("../a", "no"), "invalid value: string \"../a\", expected no");
  // Backslash and quote are escaped in the quoted text, so ..\"x appears as "..\\\"x".
  EXPECT_EQ(invalid_path_value("..\\\"x", "no"),
            "invalid value: string \"..\\\\\\\"x\", expected no");
}

TEST(ParseFsPath, JoinWithBaseDirectory) {
  struct Case {
    std::string dir, path, joined;
  } cases[] = {
      {"/cfg/app", "config.yaml", "/cfg/app/config.yaml"},
      {"/cfg/app/", "config.yaml", "/cfg/app/config.yaml"},
      {"/cfg/app", "sub/x", "/cfg/app/sub/x"},
      {"/cfg/app", "/etc/passwd", "/etc/passwd"},  // an absolute path replaces the folder
      {"/cfg/app", "", "/cfg/app/"},
  };
  // An empty path joins as the folder with a trailing slash, and an absolute path replaces the
  // folder.
  for (const auto& c : cases) EXPECT_EQ(join_base(c.dir, c.path), c.joined);
}

}  // namespace
}  // namespace kzv::fs
