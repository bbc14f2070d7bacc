/*
 * Tests the credentials service three ways: against a fake store, against a store that fails every
 * call, and, when KZV_SESSION is 1, against a real SecretStore under a fresh per-run name. One
 * shared script of set, replace, get, delete and bad-argument calls runs against both the fake and
 * the real store.
 */
#include "host/services/credentials/credentials_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "host/platform/linux/secret_store.h"
#include "host/testing/service_env.h"

namespace kzv {
namespace {

using testing::run;
using testing::value;

// The credentials of a fake platform, or of the real Secret Service of the private session.
class SecretPlatform : public platform::FakePlatform {
 public:
  // A null store falls back to the fake platform's own credentials, so one class serves both kinds
  // of run.
  explicit SecretPlatform(platform::CredentialStore* store) : store_(store) {}
  platform::CredentialStore& credentials() override {
    return store_ ? *store_ : FakePlatform::credentials();
  }

 private:
  platform::CredentialStore* store_;
};

// Expects api-key and other to start out absent, and deletes both by the end so a real store keeps
// nothing.
void exercise(SecretPlatform& platform) {
  testing::TestEnv t{platform};
  Service s = make_credentials_service(t.env);
  auto get = [&](const std::string& name) { return run(platform, s, "get", {{"name", name}}); };

  // A missing entry reads as JSON null, not as an error.
  ASSERT_TRUE(value(get("api-key")).is_null());
  ASSERT_TRUE(run(platform, s, "set", {{"name", "api-key"}, {"secret", "key-1"}}).ok());
  EXPECT_EQ(value(get("api-key")), "key-1");
  ASSERT_TRUE(run(platform, s, "set", {{"name", "api-key"}, {"secret", "key-2"}}).ok());
  EXPECT_EQ(value(get("api-key")), "key-2");  // replaced

  ASSERT_TRUE(run(platform, s, "set", {{"name", "other"}, {"secret", "o"}}).ok());
  ASSERT_TRUE(value(run(platform, s, "delete", {{"name", "api-key"}})).is_null());
  EXPECT_TRUE(value(get("api-key")).is_null());
  EXPECT_EQ(value(get("other")), "o");  // names do not mix
  EXPECT_TRUE(run(platform, s, "delete", {{"name", "api-key"}}).ok());  // missing is fine
  ASSERT_TRUE(run(platform, s, "delete", {{"name", "other"}}).ok());

  struct Bad {
    const char* command;
    json args;
    std::string error;
  };
  // Each bad call must fail with this exact text, naming the argument and the command. The empty
  // name is refused by the service itself, not by the store.
  const Bad bad[] = {
      {"get", json::object(), "invalid args `name` for command `get`: missing field `name`"},
      {"set", {{"name", "api-key"}},
       "invalid args `secret` for command `set`: missing field `secret`"},
      {"set", {{"name", "api-key"}, {"secret", 5}},
       "invalid args `secret` for command `set`: invalid type: integer `5`, expected a string"},
      {"delete", {{"name", ""}}, "invalid args `name` for command `delete`: the entry name is empty"},
  };
  for (const auto& b : bad) {
    auto r = run(platform, s, b.command, b.args);
    ASSERT_FALSE(r.ok()) << b.command;
    EXPECT_EQ(r.error(), b.error);
  }
  for (const char* name : {"get", "set", "delete"})
    EXPECT_EQ(s.commands.at(name).dispatch, Dispatch::Task) << name;
}

TEST(CredentialsService, AgainstTheFakeStore) {
  SecretPlatform platform(nullptr);
  exercise(platform);
}

TEST(CredentialsService, StoreFailuresReachThePage) {
  SecretPlatform platform(nullptr);
  testing::TestEnv t{platform};
  Service s = make_credentials_service(t.env);
  // With the fake store failing, each of the three commands returns the store's message unchanged
  // as its error.
  platform.fake_credentials().fail_with("the system credential store is locked");
  for (auto [command, args] : {std::pair{"get", json{{"name", "api-key"}}},
                               std::pair{"set", json{{"name", "api-key"}, {"secret", "k"}}},
                               std::pair{"delete", json{{"name", "api-key"}}}}) {
    auto r = run(platform, s, command, args);
    ASSERT_FALSE(r.ok()) << command;
    EXPECT_EQ(r.error(), "the system credential store is locked");
  }
}

TEST(CredentialsService, AgainstTheSecretService) {
  const char* session = std::getenv("KZV_SESSION");
  // Skipped unless the session variable is exactly 1.
  if (!session || std::string(session) != "1")
    GTEST_SKIP() << "needs the private session of tools/with-session.sh";
  std::random_device rd;
  // The process id plus a random number keeps this store name apart from other runs, so leftovers
  // cannot make the first get non-null.
  platform::SecretStore store("com.veltranedb.kelvaro.test.service." + std::to_string(getpid()) +
                              "." + std::to_string(rd()));
  SecretPlatform platform(&store);
  exercise(platform);
}

}  // namespace
}  // namespace kzv
