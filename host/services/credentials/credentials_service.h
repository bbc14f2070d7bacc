// The credentials service: the page reads, stores and removes secrets (the API key) in the
// user's protected credential store.
#pragma once

#include "host/app/env.h"
#include "host/services/service.h"

namespace kzv {

Service make_credentials_service(HostEnv& env);

}  // namespace kzv
