// Locks the keyring's default collection, so it runs in a private session of its own (see
// CMakeLists.txt) where no other test shares that keyring.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "host/platform/linux/secret_store.h"

namespace kzv::platform {
namespace {

void lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_TRUE(service) << error->message;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
  GList* objects = g_list_append(nullptr, collection);
  gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  ASSERT_EQ(locked, 1) << (error ? error->message : "");
  ASSERT_TRUE(secret_collection_get_locked(collection));
  g_object_unref(collection);
  g_object_unref(service);
}

TEST(SecretStoreLocked, LockedKeyringIsReportedNeverTakenForAMissingEntry) {
  const char* session = std::getenv("KZV_SESSION");
  if (!session || std::string(session) != "1")
    GTEST_SKIP() << "needs the private session of tools/with-session.sh";
  SecretStore store("com.veltranedb.kelvaro.test.locked");
  ASSERT_TRUE(store.set("api-key", "stored-before-lock").ok());
  lock_default_collection();

  // Nobody can answer the unlock prompt in this session, so every operation must fail.
  auto get = store.get("api-key");
  ASSERT_FALSE(get.ok()) << "a locked entry read as " << get->value_or("null");
  EXPECT_EQ(get.error(), "the system credential store is locked");
  auto set = store.set("api-key", "new");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error(), "the system credential store is locked");
  auto remove = store.remove("api-key");
  ASSERT_FALSE(remove.ok()) << "removing from a locked keyring reported success";
  EXPECT_EQ(remove.error(), "the system credential store is locked");
}

}  // namespace
}  // namespace kzv::platform
