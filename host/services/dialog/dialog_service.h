// The dialog service: native message boxes, questions and the file dialogs.
#pragma once

#include "host/app/env.h"
#include "host/services/service.h"

namespace kzv {

Service make_dialog_service(HostEnv& env);

}  // namespace kzv
