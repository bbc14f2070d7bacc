// The GTK platform as the program uses it: the XDG folders and the Secret Service store of the
// application identifier.
#pragma once

#include <memory>

#include "config/app_context.h"
#include "host/platform/gtk/gtk_platform.h"

namespace kzv::platform::gtk {

// `automation`: the window accepts WebKit's WebDriver session (only when the driver started us).
std::unique_ptr<GtkPlatform> make_gtk_platform(const config::AppContext& ctx,
                                               bool automation = false);

}  // namespace kzv::platform::gtk
