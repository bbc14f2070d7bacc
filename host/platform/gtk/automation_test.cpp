// The driver's session is accepted only when the program was started the way WebKitWebDriver
// starts it: its "--automation" argument together with a loopback inspector address.
#include <gtest/gtest.h>

#include <vector>

#include "host/platform/gtk/automation.h"

namespace kzv::platform::gtk {
namespace {

TEST(Automation, OnlyTheDriversArgumentWithALoopbackInspectorSwitchesItOn) {
  struct Case {
    std::vector<const char*> argv;
    const char* inspector;
    bool on;
  };
  const Case cases[] = {
      {{"kzv", "--automation"}, "127.0.0.1:41234", true},
      {{"kzv", "--automation"}, "[::1]:41234", true},
      {{"kzv"}, "127.0.0.1:41234", false},                     // an inspector alone
      {{"kzv", "--automation"}, nullptr, false},               // the argument alone
      {{"kzv", "--automation"}, "", false},
      {{"kzv", "--automation"}, "0.0.0.0:41234", false},       // reachable from other hosts
      {{"kzv", "--automation"}, "192.168.1.5:41234", false},
      {{"kzv", "--automation"}, "127.0.0.1.example.org:41234", false},
      {{"kzv", "--automation=1"}, "127.0.0.1:41234", false},
      {{"--automation"}, "127.0.0.1:41234", false},            // the program's own name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.argv.size() > 1 ? c.argv[1] : c.argv[0]) << " / "
                                      << (c.inspector ? c.inspector : "(unset)"));
    EXPECT_EQ(started_by_webdriver(static_cast<int>(c.argv.size()), c.argv.data(), c.inspector),
              c.on);
  }
}

}  // namespace
}  // namespace kzv::platform::gtk
