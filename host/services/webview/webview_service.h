// The web-view service: the web views of the program and where they sit in their windows.
#pragma once

#include "host/core/env.h"
#include "host/core/service.h"

namespace kzv::app {

// "get_all_webviews" -> [{ label, windowLabel }]; "webview_position" { label? } -> { x, y };
// "webview_size" { label? } -> { width, height }. Each window holds one web view of the same
// label that fills it, so its position is the window's origin and its size the inner size.
Service make_webview_service(HostEnv& env);

}  // namespace kzv::app
