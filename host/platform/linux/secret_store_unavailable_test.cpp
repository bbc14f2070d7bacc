// A process of its own: libsecret keeps its connection for the life of the process, so the case
// of a missing Secret Service must not share one with the cases that reach it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "host/platform/linux/secret_store.h"

namespace kzv::platform {
namespace {

TEST(SecretStoreUnavailable, EveryOperationFailsWithAClearText) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kzv-no-bus", 1);
  unsetenv("DISPLAY");  // no autolaunch of a bus either
  SecretStore store("com.veltranedb.kelvaro.test");
  auto get = store.get("api-key");
  ASSERT_FALSE(get.ok());
  EXPECT_NE(get.error().find("credential store (Secret Service) is not available"),
            std::string::npos)
      << get.error();
  auto set = store.set("api-key", "k");
  ASSERT_FALSE(set.ok());
  EXPECT_NE(set.error().find("not available"), std::string::npos) << set.error();
  auto remove = store.remove("api-key");
  ASSERT_FALSE(remove.ok());
  EXPECT_NE(remove.error().find("not available"), std::string::npos) << remove.error();
}

}  // namespace
}  // namespace kzv::platform
