// The opener service: hands URLs allowed by the opener scope to the system's handler, and shows
// files in the file manager.
#pragma once

#include "host/core/env.h"
#include "host/core/service.h"

namespace kzv {

Service make_opener_service(HostEnv& env);

}  // namespace kzv
