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
inline constexpr const char* kUnknownHandleCode = "ERR_KESTRIO_UNKNOWN_WINDOW_HANDLE";
// Its message comes from the window seam: each platform accepts other handles.

// Empty when `handle` does not resolve; the script exception is then already pending.
// The pointer is checked with the seam's `isView` before anything is read through it.
std::optional<window_seam::Window> resolveNativeWindowHandle(napi_env env, napi_value handle);

}  // namespace kestrio::panel_activation
