// The path service: the application's folders and path arithmetic for the page.
#pragma once

#include "host/app/env.h"
#include "host/services/service.h"

namespace kzv {

Service make_path_service(HostEnv& env);

}  // namespace kzv
