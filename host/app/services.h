// The services of the program, in registration order: the four it registers (dialog, SQL, file
// access, opener), then the host's core services, then the credential store.
#pragma once

#include <vector>

#include "host/core/env.h"
#include "host/core/service.h"

namespace kzv::app {

std::vector<Service> make_services(HostEnv& env);

}  // namespace kzv::app
