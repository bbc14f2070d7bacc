// Runs against the real Secret Service of the private session that tools/with-session.sh starts;
// outside such a session it skips rather than touch the user's own keyring.
#include "host/platform/linux/secret_store.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace kzv::platform {
namespace {

namespace fs = std::filesystem;

class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* session = std::getenv("KZV_SESSION");
    if (!session || std::string(session) != "1")
      GTEST_SKIP() << "needs the private session of tools/with-session.sh";
    // A fresh identifier per test keeps the cases apart inside the shared keyring.
    std::random_device rd;
    app_ = "com.veltranedb.kelvaro.test." + std::to_string(getpid()) + "." +
           std::to_string(rd());
  }
  std::string unique_secret() {
    std::random_device rd;
    return "kzv-secret-" + std::to_string(rd()) + std::to_string(rd());
  }
  std::string app_;
};

// The program connects ahead of time on the main context while its first call may already run
// on a task thread; both orders leave one working connection.
TEST_F(SecretStoreTest, ConnectingAheadServesCallsDuringAndAfterIt) {
  SecretStore::connect_ahead();
  SecretStore store(app_);
  std::string secret = unique_secret();
  ASSERT_TRUE(store.set("api-key", secret).ok());  // while the connection is still being made
  gint64 end = g_get_monotonic_time() + 300 * 1000;
  while (g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  auto read = store.get("api-key");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, secret);
  EXPECT_TRUE(store.remove("api-key").ok());
}

TEST_F(SecretStoreTest, SetGetReplaceAndDelete) {
  SecretStore store(app_);
  auto missing = store.get("api-key");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(*missing, std::nullopt);

  ASSERT_TRUE(store.set("api-key", "first-key").ok());
  auto first = store.get("api-key");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, "first-key");

  auto replaced = store.set("api-key", "second-key");
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(*store.get("api-key"), "second-key");

  auto removed = store.remove("api-key");
  ASSERT_TRUE(removed.ok()) << removed.error();
  auto after = store.get("api-key");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(*after, std::nullopt);

  // Removing what is not there succeeds.
  auto again = store.remove("api-key");
  EXPECT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(store.remove("never-stored").ok());
}

TEST_F(SecretStoreTest, NamesAndApplicationsDoNotMix) {
  SecretStore store(app_);
  SecretStore other_app(app_ + ".other");
  ASSERT_TRUE(store.set("api-key", "key-a").ok());
  ASSERT_TRUE(store.set("api-key-2", "key-b").ok());
  EXPECT_EQ(*store.get("api-key"), "key-a");
  EXPECT_EQ(*store.get("api-key-2"), "key-b");
  EXPECT_EQ(*other_app.get("api-key"), std::nullopt);

  ASSERT_TRUE(store.remove("api-key").ok());
  EXPECT_EQ(*store.get("api-key"), std::nullopt);
  EXPECT_EQ(*store.get("api-key-2"), "key-b");
  ASSERT_TRUE(store.remove("api-key-2").ok());
}

TEST_F(SecretStoreTest, SecretsKeepEveryByte) {
  SecretStore store(app_);
  const std::string values[] = {"ä-ö-ü ß 🎬", std::string("with\0nul", 8), " leading and trailing ",
                                std::string(4096, 'k')};
  for (const auto& v : values) {
    ASSERT_TRUE(store.set("api-key", v).ok());
    auto got = store.get("api-key");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, v);
  }
  ASSERT_TRUE(store.remove("api-key").ok());
}

TEST_F(SecretStoreTest, EmptyNameIsRefused) {
  SecretStore store(app_);
  EXPECT_FALSE(store.get("").ok());
  EXPECT_FALSE(store.set("", "x").ok());
  EXPECT_FALSE(store.remove("").ok());
}

TEST_F(SecretStoreTest, KeyIsNeverWrittenInTheClear) {
  SecretStore store(app_);
  const std::string secret = unique_secret();
  ASSERT_TRUE(store.set("api-key", secret).ok());
  ASSERT_EQ(*store.get("api-key"), secret);

  // Every file of the private session (home, XDG folders, the keyring's own files).
  const char* dir = std::getenv("KZV_SESSION_DIR");
  const char* home = std::getenv("HOME");
  fs::path root = dir ? fs::path(dir) : fs::path(home ? home : "");
  ASSERT_FALSE(root.empty());
  size_t scanned = 0;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    std::error_code ec;
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++scanned;
    EXPECT_EQ(bytes.find(secret), std::string::npos) << it->path();
  }
  EXPECT_GT(scanned, 0u) << "the keyring should have written its file below " << root;
  ASSERT_TRUE(store.remove("api-key").ok());
}

}  // namespace
}  // namespace kzv::platform
