// The guard in front of every script function: the window's AppKit objects may only be used
// on the main thread, and a plug-in loaded into a worker runs its calls on the worker's thread.
// Called on the calling script thread, whichever it is.
#pragma once

#include <node_api.h>

namespace kestrio::panel_activation {

inline constexpr const char* kNotMainThreadCode = "ERR_KESTRIO_NOT_MAIN_THREAD";
inline constexpr const char* kNotMainThread =
    "must be called on the main thread: the host's windows can only be used there";

// True on the main thread; otherwise false with an Error (code kNotMainThreadCode) pending.
bool requireMainThread(napi_env env);

}  // namespace kestrio::panel_activation
