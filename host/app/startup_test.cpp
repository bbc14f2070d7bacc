// The start-up's exit paths, each in a child process (death tests): code 101 with its message
// for every failure, code 0 once the last window has closed and the services were told.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "config/grants.h"
#include "host/testing/test_context.h"
#include "host/app/services.h"
#include "host/app/startup.h"
#include "host/platform/fake/fake_platform.h"
#include "host/services/event/hub.h"
#include "host/services/fs/runtime_scope.h"

namespace kzv::app {
namespace {

config::AppContext test_context() { return fixtures::test_context("com.example.kelvaro.startup"); }

// The fake platform, with window creation and the loop made to fail on demand; a created
// window is closed on the loop's next turn, as a user would close it.
class StartupPlatform : public platform::FakePlatform {
 public:
  // Left empty, window creation and the loop behave as the fake's do.
  std::optional<std::string> window_error, run_error;

  Result<void> create_window(const platform::WindowSpec& spec,
                             platform::WebViewHost& host) override {
    // Returns before anything is created or queued; run_with then ends with 101.
    if (window_error) return err(*window_error);
    auto created = FakePlatform::create_window(spec, host);
    // The label is copied because spec is gone by the time the loop runs the close; closing the
    // only window ends the loop, so run_with reaches its code-0 exit.
    post_to_main([this, label = spec.label] { close(label); });
    return created;
  }
  Result<void> run(std::function<void()> ready) override {
    if (run_error) return err(*run_error);
    return FakePlatform::run(std::move(ready));
  }
};

struct Arrangement {
  StartupHooks hooks;
  std::optional<std::string> window_error, run_error, factory_error;
};

// Only the builder is set: create_thread stays pthread_create, and run_with fills in
// make_services.
Arrangement working() {
  Arrangement s;
  s.hooks.build_context = test_context;
  return s;
}

[[noreturn]] void start(Arrangement s) {
  run_with(
      [s](const config::AppContext&) -> std::unique_ptr<platform::Platform> {
        if (s.factory_error) throw std::runtime_error(*s.factory_error);
        auto p = std::make_unique<StartupPlatform>();
        p->window_error = s.window_error;
        p->run_error = s.run_error;
        return p;
      },
      s.hooks);
}

class Startup : public testing::Test {
 protected:
  // run_with starts threads, and the threadsafe style runs each death test in a freshly started
  // copy of the test binary rather than a bare fork.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

struct FailureCase {
  const char* name;
  std::function<void(Arrangement&)> arrange;
  const char* message;  // a regular expression over the standard error stream
};
// CTest lists and gtest reports name the case rather than dump its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class StartupFailure : public Startup, public testing::WithParamInterface<FailureCase> {};

// Each case starts from the working arrangement, spoils one step, and expects the child's exit
// code 101 with the message on standard error.
TEST_P(StartupFailure, EndsWithCode101AndItsMessage) {
  Arrangement s = working();
  GetParam().arrange(s);
  EXPECT_EXIT(start(s), testing::ExitedWithCode(101), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, StartupFailure,
    testing::Values(
        FailureCase{"configuration_thread_cannot_start",
                    [](Arrangement& s) {
                      // No thread starts; run_with formats EAGAIN with strerror into the expected
                      // text.
                      s.hooks.create_thread = [](auto...) { return EAGAIN; };
                    },
                    "unable to create thread with 8MiB stack: Resource temporarily unavailable"},
        FailureCase{"building_the_context_fails",
                    [](Arrangement& s) {
                      // Thrown on the configuration thread, where it is printed and swallowed; the
                      // empty context then makes run_with print its own line and end.
                      s.hooks.build_context = []() -> config::AppContext {
                        throw config::BuildError{"invalid version text"};
                      };
                    },
                    "thread 'kzv-context' failed: invalid version text\n"
                    "failed to build the application context"},
        FailureCase{"no_platform_layer",
                    [](Arrangement& s) { s.factory_error = "cannot open display"; },
                    "failed to run the application: cannot open display"},
        FailureCase{"loop_cannot_run", [](Arrangement& s) { s.run_error = "no main loop"; },
                    "failed to run the application: no main loop"},
        FailureCase{"window_cannot_be_created",
                    [](Arrangement& s) { s.window_error = "web view could not be created"; },
                    "Failed to setup app: web view could not be created"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Startup, BuildsTheContextOnItsOwn8MiBThread) {
  Arrangement s = working();
  s.hooks.build_context = [] {
    pthread_attr_t attr;
    size_t stack = 0;
    // Linux thread names fit in 16 bytes with the terminator.
    char name[16] = {};
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Printed from inside the builder, so the child's standard error shows the thread's real stack
    // size and name; at least 8 MiB passes.
    std::fprintf(stderr, "stack %s, name %s\n", stack >= 0x800000 ? "8 MiB" : "too small", name);
    return test_context();
  };
  EXPECT_EXIT(start(s), testing::ExitedWithCode(0), "stack 8 MiB, name kzv-context");
}

// A last service prints in on_exit; seeing its line with code 0 shows the services were told
// before the process ended.
TEST_F(Startup, EndsWithCode0AfterTellingTheServicesWhenTheLastWindowCloses) {
  Arrangement s = working();
  s.hooks.services = [](HostEnv& env) {
    auto services = make_services(env);
    Service probe;
    probe.name = "probe";
    probe.on_exit = [] { std::fputs("probe told of the exit\n", stderr); };
    services.push_back(std::move(probe));
    return services;
  };
  EXPECT_EXIT(start(s), testing::ExitedWithCode(0), "probe told of the exit");
}

// Needs no start-up: the list is built directly over a fake platform and compared by name.
TEST(Services, AreRegisteredInThePageScriptOrder) {
  platform::FakePlatform fake;
  config::AppContext ctx = test_context();
  fs::RuntimeScope scope;
  event::EventHub events(fake);
  HostEnv env{ctx, fake, scope, events};
  std::vector<std::string> names;
  for (const auto& s : make_services(env)) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"dialog", "sql", "fs", "opener", "path", "event",
                                             "window", "webview", "app", "credentials"}));
}

}  // namespace
}  // namespace kzv::app
