/*
 * Tests the app service through a fake platform. Each name and version query answers with the
 * configured or build value and is dispatched inline. Listener entries are keyed by web view,
 * event and handler, so only the registering web view can remove its own entry.
 */
#include "host/services/app/app_service.h"

#include <gtest/gtest.h>

#include "host/testing/service_env.h"

namespace kzv {
namespace {

using testing::run;
using testing::value;

class AppServiceTest : public ::testing::Test {
 protected:
  platform::FakePlatform platform;
  testing::TestEnv t{platform};
  Service service = make_app_service(t.env);
};

TEST_F(AppServiceTest, NamesAndVersions) {
  struct Case {
    const char* command;
    json want;
  };
  const Case cases[] = {
      {"version", "1.0.0"},
      {"name", "VeltraneDB Kelvaro"},
      {"identifier", "com.veltranedb.kelvaro.desktop"},
      {"host_version", KZV_TEST_HOST_VERSION},
      {"bundle_type", nullptr},
  };
  for (const auto& c : cases) {
    auto r = run(platform, service, c.command);
    ASSERT_TRUE(r.ok()) << c.command;
    EXPECT_EQ(json::parse(value(r).dump()), c.want) << c.command;
    // Each query is also checked to run Inline rather than as a task.
    EXPECT_EQ(service.commands.at(c.command).dispatch, Dispatch::Inline) << c.command;
  }
  // The version is the configuration's, whatever else the build says.
  t.ctx.config.version = "2.3.4";
  // The query reads the shared context on every call instead of keeping a value taken at
  // construction, so this later change shows in the reply.
  EXPECT_EQ(value(run(platform, service, "version")), "2.3.4");
}

TEST_F(AppServiceTest, ListenersAreAddedAndRemovedPerWebView) {
  json args = {{"event", "back-button"}, {"handler", 5}};
  ASSERT_TRUE(run(platform, service, "register_listener", args).ok());
  // Same event and handler, but issued as a call from another web view, so the key tuple does not
  // match the registered entry.
  auto other = run(platform, service,
                   testing::make_call(service, "remove_listener", args, "other", "other"));
  ASSERT_FALSE(other.ok());  // another web view's handler is not its to remove
  EXPECT_EQ(other.error(), "listener for event back-button not found");
  ASSERT_TRUE(run(platform, service, "remove_listener", args).ok());
  auto again = run(platform, service, "remove_listener", args);
  ASSERT_FALSE(again.ok());
  // A missing handler fails while the arguments are read, before the listener set is touched, and
  // the error names the field and the command.
  auto bad = run(platform, service, "register_listener", {{"event", "x"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "invalid args `handler` for command `register_listener`: missing field `handler`");
}

}  // namespace
}  // namespace kzv
