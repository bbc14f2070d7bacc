// The credentials service: the page reads, stores and removes secrets (the API key) in the
// user's protected credential store.
#pragma once

#include "host/core/env.h"
#include "host/core/service.h"

namespace kzv {

Service make_credentials_service(HostEnv& env);

}  // namespace kzv
