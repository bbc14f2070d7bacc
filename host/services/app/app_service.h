// The app service: the application's names and version for the page.
#pragma once

#include "host/core/env.h"
#include "host/core/service.h"

namespace kzv {

Service make_app_service(HostEnv& env);

}  // namespace kzv
