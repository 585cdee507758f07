// Script function `inspect(handle)`. Node-API calls it on the script thread; the result object
// belongs to the script, and nothing is kept after returning.
#pragma once

#include <node_api.h>

namespace kestrio::panel_activation {

inline constexpr const char* kInspectUsage = "inspect(handle)";

// A fresh object: "preventsActivation", "hasTitledStyle", "hasNonactivatingPanelMask",
// "isNSPanel", "className", created in that order because scripts can see the order.
napi_value Inspect(napi_env env, napi_callback_info info);

}  // namespace kestrio::panel_activation
