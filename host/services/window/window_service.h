// The window service: minimise, maximise, close and drag the frameless window, and read-only
// queries about it and the monitors.
#pragma once

#include "host/core/env.h"
#include "host/core/service.h"

namespace kzv {

Service make_window_service(HostEnv& env);

}  // namespace kzv
