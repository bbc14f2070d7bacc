/*
 * Checks the grant set that build_grant_set produces. Each allowed name must have the form
 * "plugin:service|command" and carry exactly one local entry for the window "main", with the
 * expected count per service. Exactly five file commands carry scope numbers, and each of those
 * scopes holds the same six settings paths. Only the fs and opener global scopes exist. A listed
 * set of names is granted, while near misses are not, because names match as exact map keys.
 */
#include "config/grants.h"

#include <gtest/gtest.h>

#include <set>

namespace kzv::config {
namespace {

// Gathers the allow-list path patterns of a scope in order and fails the test if an entry holds a
// URL. Deny entries are not looked at.
std::vector<std::string> paths_of(const Scope& scope) {
  std::vector<std::string> out;
  for (const auto& e : scope.allow) {
    EXPECT_FALSE(e.url);
    if (e.path) out.push_back(*e.path);
  }
  return out;
}

TEST(Grants, EveryEntryIsForLocalContentOfTheMainWindow) {
  const GrantSet set = build_grant_set();
  // 115 commands, the two scope names of the file-access service and three credential commands.
  EXPECT_EQ(set.allowed.size(), 120u);
  EXPECT_TRUE(set.denied.empty());
  std::map<std::string, int> per_service;
  for (const auto& [name, entries] : set.allowed) {
    SCOPED_TRACE(name);
    // rfind at position 0 succeeds only when the name starts with "plugin:".
    ASSERT_EQ(name.rfind("plugin:", 0), 0u);
    const auto bar = name.find('|');
    ASSERT_NE(bar, std::string::npos);
    // Offset 7 skips the seven characters of "plugin:", leaving the service name before the bar.
    ++per_service[name.substr(7, bar - 7)];
    // A command listed twice under one service would gain a second entry under the same key, so
    // this check also catches duplicates.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].context, Context::Local);
    EXPECT_EQ(entries[0].window_patterns, std::vector<std::string>{"main"});
    EXPECT_TRUE(entries[0].webview_patterns.empty());
  }
  // These counts add up to the 120 names checked above.
  const std::map<std::string, int> expected = {
      {"app", 7},   {"dialog", 5},  {"event", 4},     {"fs", 14},   {"image", 5},
      {"menu", 22}, {"opener", 2},  {"path", 8},      {"resources", 1}, {"sql", 4},
      {"tray", 11}, {"webview", 4}, {"window", 30},   {"credentials", 3},
  };
  EXPECT_EQ(per_service, expected);
}

TEST(Grants, FiveFileCommandsReachTheSettingsFilesAndTheDatabase) {
  const GrantSet set = build_grant_set();
  const std::vector<std::string> six = {
      "$APPCONFIG", "$APPCONFIG/config.yaml", "$APPCONFIG/.auth.yaml",
      "$APPDATA",   "$APPDATA/db",            "$APPDATA/kelvaro.db",
  };
  const std::pair<const char*, uint64_t> scoped[] = {
      {"plugin:fs|exists", 1}, {"plugin:fs|write_text_file", 2}, {"plugin:fs|mkdir", 3},
      {"plugin:fs|read_text_file", 4}, {"plugin:fs|remove", 5},
  };
  // Together with the count of commands that carry a scope, this means no command outside the five
  // below has a scope number.
  ASSERT_EQ(set.command_scopes.size(), 5u);
  std::set<std::string> with_scope;
  for (const auto& [name, entries] : set.allowed)
    if (entries[0].scope) with_scope.insert(name);
  EXPECT_EQ(with_scope.size(), 5u);
  for (const auto& [name, number] : scoped) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(set.allowed.count(name));
    EXPECT_EQ(set.allowed.at(name)[0].scope, number);
    ASSERT_TRUE(set.command_scopes.count(number));
    // The vector is compared in order, so all five scopes must list the six paths in this same
    // order.
    EXPECT_EQ(paths_of(set.command_scopes.at(number)), six);
    EXPECT_TRUE(set.command_scopes.at(number).deny.empty());
  }
}

TEST(Grants, GlobalScopes) {
  const GrantSet set = build_grant_set();
  // The fs global scope exists but is empty on both sides. Only the opener has URL patterns.
  ASSERT_EQ(set.global_scopes.size(), 2u);
  const Scope& fs = set.global_scopes.at("fs");
  EXPECT_TRUE(fs.allow.empty());
  EXPECT_TRUE(fs.deny.empty());
  const Scope& opener = set.global_scopes.at("opener");
  std::vector<std::string> urls;
  for (const auto& e : opener.allow) {
    EXPECT_FALSE(e.path);
    ASSERT_TRUE(e.url);
    urls.push_back(*e.url);
  }
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(Grants, WhatTheFrontEndCallsIsGrantedAndOtherCommandsAreNot) {
  const GrantSet set = build_grant_set();
  const char* called[] = {
      "plugin:fs|exists", "plugin:fs|mkdir", "plugin:fs|read_text_file",
      "plugin:fs|write_text_file", "plugin:fs|remove", "plugin:fs|read_file",
      "plugin:fs|write_file", "plugin:path|resolve_directory", "plugin:path|join",
      "plugin:path|basename", "plugin:sql|load", "plugin:sql|execute", "plugin:sql|select",
      "plugin:sql|close", "plugin:dialog|message", "plugin:dialog|save", "plugin:window|minimize",
      "plugin:window|toggle_maximize", "plugin:window|close", "plugin:window|start_dragging",
      "plugin:window|internal_toggle_maximize", "plugin:event|listen", "plugin:event|unlisten",
      "plugin:app|version", "plugin:opener|open_url", "plugin:credentials|get",
      "plugin:credentials|set", "plugin:credentials|delete",
  };
  for (const char* name : called) EXPECT_TRUE(set.allowed.count(name)) << name;
  // These are a command with no bar, a bare command, an unknown service, a different letter case
  // and ungranted commands of granted services. Each fails because lookup is by the exact full
  // name.
  const char* refused[] = {
      "plugin:fs|copy_file", "plugin:fs|rename", "plugin:fs", "plugin:nosuch|thing", "version",
      "plugin:window|set_title", "plugin:fs|Exists",
  };
  for (const char* name : refused) EXPECT_FALSE(set.allowed.count(name)) << name;
}

}  // namespace
}  // namespace kzv::config
