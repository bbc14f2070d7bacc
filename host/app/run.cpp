/*
 * Starts the program through run_with with default hooks and the real context builder.
 */
#include "host/app/run.h"

#include "host/app/startup.h"

namespace kzv::app {

void run(PlatformFactory make_platform) {
  StartupHooks hooks;
  hooks.build_context = [] { return config::build_app_context(); };
  run_with(make_platform, std::move(hooks));
}

}  // namespace kzv::app
