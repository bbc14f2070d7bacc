// What the services are built with: the read-only application context, the platform, and the
// shared state that more than one service touches. The core only names these; a service that
// uses one includes its header.
#pragma once

#include "config/app_context.h"

namespace kzv {

namespace platform {
class Platform;  // host/platform/platform.h: window, web view, dialogs, shell, folders
}
namespace fs {
class RuntimeScope;  // host/services/fs/runtime_scope.h: files the user dropped or picked
}
namespace event {
class EventHub;  // host/services/event/hub.h: listeners and emitting to the page
}

struct HostEnv {
  const config::AppContext& ctx;
  platform::Platform& platform;
  fs::RuntimeScope& fs_scope;
  event::EventHub& events;
};

}  // namespace kzv
