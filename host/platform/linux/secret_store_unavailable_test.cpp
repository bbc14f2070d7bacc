// A process of its own: libsecret keeps its connection for the life of the process, so the case
// of a missing Secret Service must not share one with the cases that reach it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <glib.h>

#include "host/platform/linux/secret_store.h"
#include "host/platform/linux/test_bus.h"

namespace kzv::platform {
namespace {

// Runs the default main context for a while, where a connection made ahead of time finishes.
void run_main_context(int ms) {
  gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
  while (g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
}

TEST(SecretStoreUnavailable, EveryOperationFailsWithAClearText) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kzv-no-bus", 1);
  unsetenv("DISPLAY");  // no autolaunch of a bus either
  // A connection tried ahead of time that fails leaves the failure to the calls themselves.
  SecretStore::connect_ahead();
  run_main_context(300);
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

// A session bus of its own on which nothing can be started: no service folders, so no keyring
// daemon is activated for the Secret Service's name, as on a desktop without one.
class BareBus {
 public:
  BareBus() {
    char pattern[] = "/tmp/kzv-bare-bus.XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    const std::string config = dir_ + "/bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir_
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy>"
                             "</busconfig>";
    bus_ = std::make_unique<TestBus>("--config-file=" + config);
  }
  ~BareBus() {
    bus_.reset();  // the daemon goes before its folder
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  std::string address() const { return bus_ ? bus_->address() : std::string(); }

 private:
  std::string dir_;
  std::unique_ptr<TestBus> bus_;
};

// Runs after the case above in one process too: that case leaves no connection behind.
TEST(SecretStoreUnavailable, ABusWithoutASecretServiceFailsWithTheSameText) {
  BareBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon could not be started";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  SecretStore store("com.veltranedb.kelvaro.test");
  auto get = store.get("api-key");
  ASSERT_FALSE(get.ok()) << "read " << get->value_or("null") << " from a missing store";
  EXPECT_NE(get.error().find("credential store (Secret Service) is not available"),
            std::string::npos)
      << get.error();
  auto set = store.set("api-key", "k");
  ASSERT_FALSE(set.ok()) << "a store without a Secret Service reported success";
  EXPECT_NE(set.error().find("not available"), std::string::npos) << set.error();
  auto remove = store.remove("api-key");
  ASSERT_FALSE(remove.ok()) << "a removal without a Secret Service reported success";
  EXPECT_NE(remove.error().find("not available"), std::string::npos) << remove.error();
}

}  // namespace
}  // namespace kzv::platform
