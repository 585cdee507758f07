#include "inspect.h"

#include <cstdint>
#include <optional>
#include <string>

#include "main_thread.h"
#include "native_window_handle.h"
#include "window_seam.h"

namespace kestrio::panel_activation {

namespace {

constexpr const char* kPreventsActivationSelector = "_preventsActivation";
constexpr std::uint64_t kStyleMaskTitled = 1;                // NSWindowStyleMaskTitled
constexpr std::uint64_t kStyleMaskNonactivatingPanel = 128;  // NSWindowStyleMaskNonactivatingPanel

void setBoolean(napi_env env, napi_value object, const char* name, bool value) {
  napi_value boolean = nullptr;
  napi_get_boolean(env, value, &boolean);
  napi_set_named_property(env, object, name, boolean);
}

}  // namespace

napi_value Inspect(napi_env env, napi_callback_info info) {
  if (!requireMainThread(env)) {
    return nullptr;
  }
  napi_value handle = nullptr;
  std::size_t argc = 1;
  napi_get_cb_info(env, info, &argc, &handle, nullptr, nullptr);
  if (argc < 1) {
    napi_throw_type_error(env, nullptr, kInspectUsage);
    return nullptr;
  }
  const std::optional<window_seam::Window> window = resolveNativeWindowHandle(env, handle);
  if (!window) {
    return nullptr;
  }

  napi_value result = nullptr;
  napi_create_object(env, &result);

  if (window_seam::respondsToSelector(*window, kPreventsActivationSelector)) {
    // A boolean answer other than exactly 1 is not trusted as true.
    setBoolean(env, result, "preventsActivation",
               window_seam::sendReturningBool(*window, kPreventsActivationSelector) == 1);
  } else {
    napi_value null = nullptr;
    napi_get_null(env, &null);
    napi_set_named_property(env, result, "preventsActivation", null);
  }

  const std::uint64_t styleMask = window_seam::styleMask(*window);
  setBoolean(env, result, "hasTitledStyle", (styleMask & kStyleMaskTitled) != 0);
  setBoolean(env, result, "hasNonactivatingPanelMask",
             (styleMask & kStyleMaskNonactivatingPanel) != 0);
  setBoolean(env, result, "isNSPanel", window_seam::isKindOfPanel(*window));

  const std::string className = window_seam::className(*window);
  napi_value classNameValue = nullptr;
  napi_create_string_utf8(env, className.data(), className.size(), &classNameValue);
  napi_set_named_property(env, result, "className", classNameValue);

  return result;
}

}  // namespace kestrio::panel_activation
