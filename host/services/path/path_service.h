// The path service: the application's folders and path arithmetic for the page.
#pragma once

#include "host/core/env.h"
#include "host/core/service.h"

namespace kzv {

Service make_path_service(HostEnv& env);

}  // namespace kzv
