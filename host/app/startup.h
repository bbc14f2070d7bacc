// The start-up with its outside dependencies replaceable, for the tests of the start-up's
// failure paths. Only tests include this header; the program calls run() (run.h).
#pragma once

#include <pthread.h>

#include <functional>
#include <vector>

#include "host/core/env.h"
#include "host/app/run.h"
#include "host/core/service.h"

namespace kzv::app {

struct StartupHooks {
  // Starts the configuration thread; pthread_create unless a test makes it fail.
  std::function<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)> create_thread =
      pthread_create;
  // Builds the application context on the configuration thread; throws config::BuildError.
  std::function<config::AppContext()> build_context;
  // The services in registration order; make_services unless a test brings its own.
  std::function<std::vector<Service>(HostEnv&)> services;
};

// The configuration thread's stack size and name.
inline constexpr size_t kContextStackSize = 0x800000;
inline constexpr const char* kContextThreadName = "kzv-context";

// Everything run() does, with the hooks. Never returns.
[[noreturn]] void run_with(const PlatformFactory& make_platform, StartupHooks hooks);

}  // namespace kzv::app
