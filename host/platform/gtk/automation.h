// Remote control of the window by WebKit's WebDriver (WebKitWebDriver), for tests that drive the
// program as it ships. The driver starts the program itself, with the arguments its session
// names ("--automation") and its remote-inspector address in WEBKIT_INSPECTOR_SERVER. Only both
// together, with a loopback address, switch the mode on; a program started any other way never
// accepts a session.
#pragma once

#include <webkit2/webkit2.h>

namespace kzv::platform::gtk {

// Whether the arguments and the inspector address are the driver's.
bool started_by_webdriver(int argc, const char* const* argv, const char* inspector_address);

// Lets the driver's session control `view`, the one view made with "is-controlled-by-automation".
void accept_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace kzv::platform::gtk
