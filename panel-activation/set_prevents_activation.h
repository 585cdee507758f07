// Script function `setPreventsActivation(handle, prevents)`. Node-API calls it on the script
// thread; it keeps nothing after returning.
#pragma once

#include <node_api.h>

namespace kestrio::panel_activation {

inline constexpr const char* kSetPreventsActivationUsage =
    "setPreventsActivation(handle, prevents)";

// True when the window took the new value, false when it lacks the private setter.
napi_value SetPreventsActivation(napi_env env, napi_callback_info info);

}  // namespace kestrio::panel_activation
