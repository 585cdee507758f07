// Entry points the runtime looks up by name when it loads the plug-in. The module has no state:
// registration only defines the two functions on the exports object the runtime owns.
#include <node_api.h>

#include <array>

#include "inspect.h"
#include "set_prevents_activation.h"

static_assert(NAPI_VERSION == 8, "the host runtime is promised Node-API version 8");

namespace {

napi_property_descriptor method(const char* name, napi_callback function) {
  // Enumerable alone: scripts may list the functions but not replace or delete them.
  return {name, nullptr, function, nullptr, nullptr, nullptr, napi_enumerable, nullptr};
}

}  // namespace

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() { return NAPI_VERSION; }

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  const std::array properties{
      method("setPreventsActivation", kestrio::panel_activation::SetPreventsActivation),
      method("inspect", kestrio::panel_activation::Inspect),
  };
  napi_define_properties(env, exports, properties.size(), properties.data());
  return exports;
}

}  // extern "C"
