#include "set_prevents_activation.h"

#include <array>
#include <optional>

#include "main_thread.h"
#include "native_window_handle.h"
#include "window_seam.h"

namespace kestrio::panel_activation {

namespace {
constexpr const char* kSetPreventsActivationSelector = "_setPreventsActivation:";
}  // namespace

napi_value SetPreventsActivation(napi_env env, napi_callback_info info) {
  if (!requireMainThread(env)) {
    return nullptr;
  }
  std::array<napi_value, 2> args{};
  std::size_t argc = args.size();
  napi_get_cb_info(env, info, &argc, args.data(), nullptr, nullptr);
  if (argc < args.size()) {
    napi_throw_type_error(env, nullptr, kSetPreventsActivationUsage);
    return nullptr;
  }
  const std::optional<window_seam::Window> window = resolveNativeWindowHandle(env, args[0]);
  if (!window) {
    return nullptr;
  }
  // Only a real boolean true counts: anything else leaves the flag false, unconverted.
  bool prevents = false;
  napi_get_value_bool(env, args[1], &prevents);

  const bool responds = window_seam::respondsToSelector(*window, kSetPreventsActivationSelector);
  if (responds) {
    window_seam::sendBool(*window, kSetPreventsActivationSelector, prevents);
  }
  napi_value result = nullptr;
  napi_get_boolean(env, responds, &result);
  return result;
}

}  // namespace kestrio::panel_activation
