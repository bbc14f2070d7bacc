/*
 * Tests the label glob on a case table, origin classification for an asset origin on a custom
 * scheme, and the grant check, both on the built grant set and on a hand-made one where denied
 * entries compete with allowed ones.
 */
#include "host/bridge/acl.h"

#include <gtest/gtest.h>

namespace kzv::bridge {
namespace {

using config::Context;

// Includes the edge cases of the set syntax: "]" as a set's first member, an unclosed "[" matching
// itself, and "*a*b*" where order matters.
TEST(LabelGlob, Patterns) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"main", "main", true},     {"main", "mainx", false},   {"main", "Main", false},
      {"main", "", false},        {"*", "", true},            {"*", "anything", true},
      {"ma*", "main", true},      {"*in", "main", true},      {"m*n", "mn", true},
      {"m*n", "maxin", true},     {"m*n", "mainx", false},    {"?ain", "main", true},
      {"?ain", "ain", false},     {"[mn]ain", "nain", true},  {"[!m]ain", "main", false},
      {"[!m]ain", "rain", true},  {"w[0-9]", "w7", true},     {"w[0-9]", "wx", false},
      {"[]]x", "]x", true},       {"[ab", "[ab", true},       {"*a*b*", "xxaxxbxx", true},
      {"*a*b*", "xxbxxaxx", false},
  };
  for (const auto& [pattern, label, match] : cases)
    EXPECT_EQ(label_matches(pattern, label), match) << pattern << " ~ " << label;
}

TEST(OriginRules, GtkOrigins) {
  OriginRules rules("kelvaro://localhost", {"kelvaro", "kelvaro-ipc"});
  const std::pair<const char*, Context> cases[] = {
      {"kelvaro://localhost", Context::Local},
      {"kelvaro://localhost/index.html", Context::Local},  // a page URL of the fallback channel
      {"KELVARO://LOCALHOST", Context::Local},             // schemes compare without case
      {"kelvaro://otherhost", Context::Remote},
      {"kelvaro://localhost:8080", Context::Remote},
      {"kelvaro-ipc://localhost", Context::Remote},        // the endpoint serves no pages
      {"http://localhost", Context::Remote},
      {"https://example.com", Context::Remote},
      {"not a url", Context::Remote},
      {"", Context::Remote},
  };
  for (const auto& [origin, expected] : cases)
    EXPECT_EQ(rules.classify(origin), expected) << origin;
}

// Runs against config::build_grant_set and passes the window label as the web-view label as well,
// so either pattern list can match.
TEST(GrantCheck, TheMainWindowsGrants) {
  const auto grants = config::build_grant_set();
  struct Case {
    const char* name;
    Context origin;
    const char* window;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|minimize", Context::Local, "main", true},
      {"plugin:window|minimize", Context::Local, "other", false},
      {"plugin:window|minimize", Context::Remote, "main", false},
      {"plugin:fs|rename", Context::Local, "main", false},
      {"plugin:fs|scope-app-index", Context::Local, "main", true},
      {"plugin:credentials|get", Context::Local, "main", true},
      {"plugin:credentials|get", Context::Remote, "main", false},
  };
  for (const auto& c : cases) {
    auto matched = check_grants(grants, c.name, c.origin, c.window, c.window);
    EXPECT_EQ(matched.has_value(), c.allowed) << c.name << " from " << c.window;
  }
  // Requires exactly one allowed entry, with scope 1, so its scope can be read without choosing
  // among entries.
  auto exists = check_grants(grants, "plugin:fs|exists", Context::Local, "main", "main");
  ASSERT_TRUE(exists);
  ASSERT_EQ(exists->size(), 1u);
  EXPECT_EQ((*exists)[0]->scope, 1u);
}

// "w1" matches by_window through "w*", and web view "panel" matches only by_webview, so one entry
// with scope 9 comes back. "main"/"v" fits neither entry and is refused.
TEST(GrantCheck, DeniedEntriesWinAndWebViewPatternsCount) {
  config::GrantSet grants;
  config::GrantEntry by_window{Context::Local, {"w*"}, {}, std::nullopt};
  config::GrantEntry by_webview{Context::Local, {}, {"panel"}, 9};
  grants.allowed["plugin:x|y"] = {by_window, by_webview};
  EXPECT_TRUE(check_grants(grants, "plugin:x|y", Context::Local, "w1", "v"));
  auto panel = check_grants(grants, "plugin:x|y", Context::Local, "main", "panel");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->size(), 1u);
  EXPECT_EQ((*panel)[0]->scope, 9u);
  EXPECT_FALSE(check_grants(grants, "plugin:x|y", Context::Local, "main", "v"));

  // "w2" also matches the allowed "w*", but the denied entry wins; "w1" is not denied and stays
  // allowed.
  grants.denied["plugin:x|y"] = {config::GrantEntry{Context::Local, {"w2"}, {}, std::nullopt}};
  EXPECT_TRUE(check_grants(grants, "plugin:x|y", Context::Local, "w1", "v"));
  EXPECT_FALSE(check_grants(grants, "plugin:x|y", Context::Local, "w2", "v"));
}

}  // namespace
}  // namespace kzv::bridge
