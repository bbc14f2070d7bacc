// The dialog service: native message boxes, questions and the file dialogs.
#pragma once

#include "host/core/env.h"
#include "host/core/service.h"

namespace kzv {

Service make_dialog_service(HostEnv& env);

}  // namespace kzv
