/*
 * Tests the opener service on a fake platform that records each URL it was asked to open and each
 * item it was asked to reveal. The fixture's open helper always sets the same global scope and
 * adds the given command scopes, so each test varies only the arguments and the command scopes.
 * Checks on the recorded calls show that refused requests never reach the platform. A separate
 * table tests url_pattern_matches directly, and a last test checks the dispatch kinds and the page
 * script.
 */
#include "host/services/opener/opener_service.h"

#include <gtest/gtest.h>

#include "host/testing/service_env.h"
#include "host/services/opener/url_scope.h"

namespace kzv {
namespace {

using testing::run;

// Every entry leaves its first field empty and sets only its url pattern, matching the rule that
// entries carry no program.
config::Scope url_scope(std::vector<std::string> allow, std::vector<std::string> deny = {}) {
  config::Scope s;
  for (auto& u : allow) s.allow.push_back({std::nullopt, u});
  for (auto& u : deny) s.deny.push_back({std::nullopt, u});
  return s;
}

class OpenerServiceTest : public ::testing::Test {
 protected:
  Result<Reply> open(json args, std::vector<config::Scope> command_scopes = {}) {
    Call c = testing::make_call(service, "open_url", std::move(args));
    // The global scope allows only the mailto, tel, http and https patterns; anything else must
    // come from a command scope.
    c.global_scope = url_scope({"mailto:*", "tel:*", "http://*", "https://*"});
    c.command_scopes = std::move(command_scopes);
    return run(platform, service, c);
  }
  platform::FakePlatform platform;
  testing::TestEnv t{platform};
  Service service = make_opener_service(t.env);
};

TEST_F(OpenerServiceTest, OpensOnlyWhatTheScopeAllows) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://veltrane.example/admin/content/person/17", true},
      {"http://localhost:8080/a?b=c#d", true},
      {"mailto:redaktion@example.org", true},
      {"tel:+4930123456", true},
      {"file:///etc/passwd", false},
      {"ftp://example.org/x", false},
      {"HTTPS://example.org/", false},  // the patterns are case-sensitive
      {"javascript:alert(1)", false},
      {"https:/one-slash", false},
      {" https://leading-blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = open({{"url", c.url}});
    EXPECT_EQ(r.ok(), c.allowed) << c.url;
    if (!c.allowed) {
      EXPECT_EQ(r.error(), "Not allowed to open url " + c.url);
    }
  }
  // Only the four allowed URLs were recorded, in case order, and the first was opened without a
  // program.
  auto opened = platform.opened_urls();
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[0].url, "https://veltrane.example/admin/content/person/17");
  EXPECT_EQ(opened[0].with, std::nullopt);
}

TEST_F(OpenerServiceTest, AProgramIsNeverAllowedByEntriesThatNameNone) {
  auto r = open({{"url", "https://example.org"}, {"with", "firefox"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not allowed to open url https://example.org with firefox");
  EXPECT_TRUE(platform.opened_urls().empty());
}

TEST_F(OpenerServiceTest, CommandScopesAddAndDenyEntriesWin) {
  // Command scopes add allow entries to the global ones, and a deny entry in any scope beats an
  // allow entry that matches in another.
  EXPECT_TRUE(open({{"url", "ssh://host"}}, {url_scope({"ssh://*"})}).ok());
  auto denied = open({{"url", "https://evil.example/x"}}, {url_scope({}, {"https://evil.example/*"})});
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error(), "Not allowed to open url https://evil.example/x");
}

TEST_F(OpenerServiceTest, SystemFailuresAndArguments) {
  // The platform's error text is passed through unchanged as the command's error.
  platform.fail_open_url("no handler for this URL");
  auto failed = open({{"url", "https://example.org"}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no handler for this URL");
  auto missing = open(json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "invalid args `url` for command `open_url`: missing field `url`");
}

TEST_F(OpenerServiceTest, RevealItemInDir) {
  const std::string file = platform.temp_root() + "/Documents";
  ASSERT_TRUE(run(platform, service, "reveal_item_in_dir", {{"path", file}}).ok());
  EXPECT_EQ(platform.revealed_items(), std::vector<std::string>{file});
  auto relative = run(platform, service, "reveal_item_in_dir", {{"path", "Documents"}});
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(),
            "invalid args `path` for command `reveal_item_in_dir`: expected an absolute path");
}

// Traced for "a*b" on "abab": the star first matches nothing, "b" then matches, the third
// character fails, and back-tracking widens the star until it covers "ba".
TEST(UrlPattern, StarMatchesAnyRunOtherCharactersOnlyThemselves) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"https://*", "https://a/b/c", true},
      {"https://*", "https://", true},
      {"https://*", "http://a", false},
      {"*", "", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"a*b", "abab", true},
      {"https://?", "https://x", false},  // "?" is no wildcard here
      {"https://[ab]", "https://a", false},
      {"https://[ab]", "https://[ab]", true},
      {"mailto:*", "MAILTO:x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(opener::url_pattern_matches(c.pattern, c.text), c.match)
        << c.pattern << " ~ " << c.text;
}

// Both commands must be Task, and the page script must contain the bridge name for open_url.
TEST_F(OpenerServiceTest, CommandsAreTasksAndTheLinkScriptIsSet) {
  for (const char* name : {"open_url", "reveal_item_in_dir"})
    EXPECT_EQ(service.commands.at(name).dispatch, Dispatch::Task) << name;
  EXPECT_NE(service.page_script.find("plugin:opener|open_url"), std::string::npos);
}

}  // namespace
}  // namespace kzv
