// Start-up in the order the program relies on: services registered, the configuration built on
// a thread of its own, the platform and the window created, the loop run, the process ended.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "host/app/core_host.h"
#include "host/app/services.h"
#include "host/app/startup.h"
#include "host/bridge/bridge.h"
#include "host/platform/os.h"
#include "host/services/event/hub.h"
#include "host/services/fs/runtime_scope.h"

namespace kzv::app {
namespace {

// Ends the process at once: no static destructor runs while service threads may still be
// busy, and nothing is left unwritten on the standard streams.
[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  end_process(101);
}

struct ContextJob {
  std::function<config::AppContext()> build;
  std::optional<config::AppContext> context;
};

void build_context_on_thread(ContextJob* job) {
  try {
    job->context.emplace(job->build());
  } catch (const std::bad_alloc&) {
    // Out of memory is not a start-up failure to report and recover from: end at once.
    std::fputs("memory allocation failed while building the application context\n", stderr);
    std::fflush(stderr);
    std::abort();
  } catch (const config::BuildError& e) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", kContextThreadName, e.text.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", kContextThreadName, e.what());
  }
}

config::AppContext build_context(StartupHooks& hooks) {
  ContextJob job{hooks.build_context, std::nullopt};
  os::Thread thread;
  int rc = hooks.create_thread(&thread, kContextStackSize, kContextThreadName,
                               [&job] { build_context_on_thread(&job); });
  if (rc != 0) {
    fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc) +
         " (os error " + std::to_string(rc) + ")");
  }
  thread.join();
  if (!job.context) fail("failed to build the application context");
  return std::move(*job.context);
}

}  // namespace

void run_with(const PlatformFactory& make_platform, StartupHooks hooks) {
  if (!hooks.services) hooks.services = make_services;
  if (!hooks.build_context) fail("failed to build the application context: no builder");
  const config::AppContext ctx = build_context(hooks);

  std::unique_ptr<platform::Platform> platform;
  try {
    platform = make_platform(ctx);
  } catch (const std::exception& e) {
    fail(std::string("failed to run the application: ") + e.what());
  }
  if (!platform) fail("failed to run the application: no platform layer");

  fs::RuntimeScope scope;
  event::EventHub events(*platform);
  HostEnv env{ctx, *platform, scope, events};
  bridge::Bridge bridge(ctx, *platform, hooks.services(env));
  CoreHost host(ctx, *platform, bridge, scope, events);

  auto ran = platform->run([&] {
    for (const auto& record : ctx.config.windows) {
      if (!record.create) continue;
      auto spec = window_spec(ctx, record, *platform,
                              bridge.page_scripts(record.label, record.label));
      auto created = platform->create_window(spec, host);
      if (!created) fail("Failed to setup app: " + created.error());
    }
  });
  if (!ran) fail("failed to run the application: " + ran.error());

  // The loop ended: the last window is gone. The services are told first (the SQL service
  // closes its connections), then the process ends.
  bridge.exit();
  end_process(0);
}

}  // namespace kzv::app
