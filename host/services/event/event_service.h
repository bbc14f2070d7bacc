// The event service: the page registers and removes listeners and emits events to them.
#pragma once

#include "host/core/env.h"
#include "host/core/service.h"

namespace kzv {

Service make_event_service(HostEnv& env);

}  // namespace kzv
