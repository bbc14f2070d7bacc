// Program start-up: register the services, build the configuration on its own thread, create
// the platform and the main window, run the event loop, end the process.
#pragma once

#include <functional>
#include <memory>

#include "config/app_context.h"
#include "host/platform/platform.h"

namespace kzv::app {

using PlatformFactory =
    std::function<std::unique_ptr<platform::Platform>(const config::AppContext&)>;

// Never returns: the process exits with 0 when the last window is closed and with 101 on a
// start-up failure.
[[noreturn]] void run(PlatformFactory make_platform);

}  // namespace kzv::app
