// Turns the handle buffer a script passes into the window of the view it points at. Called on
// the script thread from the plug-in's functions; the window is borrowed for that call only.
#pragma once

#include <node_api.h>

#include <optional>

#include "window_seam.h"

namespace kestrio::panel_activation {

inline constexpr const char* kExpectedHandleBuffer =
    "expected BrowserWindow.getNativeWindowHandle() buffer";
inline constexpr const char* kHandleDoesNotResolve =
    "native window handle does not resolve to an NSWindow";

// Empty when `handle` does not resolve; the script exception is then already pending.
// A non-null pointer in the buffer is trusted: passing anything but a live window's handle is
// the caller's fault and cannot be detected.
std::optional<window_seam::Window> resolveNativeWindowHandle(napi_env env, napi_value handle);

}  // namespace kestrio::panel_activation
