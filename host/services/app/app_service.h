// The app service: the application's names and version for the page.
#pragma once

#include "host/app/env.h"
#include "host/services/service.h"

namespace kzv {

Service make_app_service(HostEnv& env);

}  // namespace kzv
