// The start-up with its outside dependencies replaceable, for the tests of the start-up's
// failure paths. Only tests include this header; the program calls run() (run.h).
#pragma once

#include <functional>
#include <vector>

#include "host/core/env.h"
#include "host/platform/os.h"
#include "host/app/run.h"
#include "host/core/service.h"

namespace kzv::app {

struct StartupHooks {
  // Starts the configuration thread; os::start_thread unless a test makes it fail.
  std::function<int(os::Thread*, size_t, const char*, std::function<void()>)> create_thread =
      os::start_thread;
  // Builds the application context on the configuration thread; throws config::BuildError.
  std::function<config::AppContext()> build_context;
  // The services in registration order; make_services unless a test brings its own.
  std::function<std::vector<Service>(HostEnv&)> services;
};

// The configuration thread's stack size and name. The configuration (grants, asset table,
// window record) is built on a thread of its own so that the stack it has does not depend on the
// main thread's, whose size each system sets (1 MiB on Windows); the main thread waits.
inline constexpr size_t kContextStackSize = 0x800000;
inline constexpr const char* kContextThreadName = "kzv-context";

// Everything run() does, with the hooks. Never returns.
[[noreturn]] void run_with(const PlatformFactory& make_platform, StartupHooks hooks);

}  // namespace kzv::app
