// The settings every web view of the program is created with, in a header of their own so
// that the start-up benchmark's empty web view can be created with the same ones.
#pragma once

#include <webkit2/webkit2.h>

namespace kzv::platform::gtk {

// A new settings object (the caller owns it).
//
// The page is drawn by the web process on the CPU. The front end is one small window of text,
// boxes and one spinner, which the CPU paints in a few milliseconds; with accelerated
// compositing the first frame has to wait for a GL context in the web process and for the GL
// driver to compile the shaders of everything on it, which on a software GL (a virtual
// machine, a remote desktop, a display without a GPU) takes several hundred milliseconds more
// than all the rest of the page's first frame. Compositing on a software GL also redraws the
// whole window on every frame of an animation, such as a modal's spinner, on all cores, where
// painting only what changed costs a small fraction of that.
inline WebKitSettings* new_web_view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace kzv::platform::gtk
