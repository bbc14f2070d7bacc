// A process of its own: libsecret keeps its connection for the life of the process, so the case
// of a missing Secret Service must not share one with the cases that reach it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + config).c_str(), "--nofork",
             "--print-address=1", nullptr);
      _exit(127);
    }
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
  }
  ~BareBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string dir_, address_;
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
