// The file-access service "fs": tests for, creates, removes, reads and writes files, each path
// checked against the grants' file scopes and the fs runtime scope first.
#pragma once

#include "host/core/env.h"
#include "host/core/service.h"

namespace kzv {

Service make_fs_service(HostEnv& env);

namespace fs {
// The same service over just the two things it uses.
Service make_service(platform::Platform& platform, RuntimeScope& runtime);
}  // namespace fs

}  // namespace kzv
