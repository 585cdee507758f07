#include "native_window_handle.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace kestrio::panel_activation {

namespace {
constexpr std::size_t kPointerBytes = 8;
static_assert(sizeof(void*) == kPointerBytes, "the handle carries a 64-bit pointer");
}  // namespace

std::optional<window_seam::Window> resolveNativeWindowHandle(napi_env env, napi_value handle) {
  void* data = nullptr;
  std::size_t length = 0;
  if (napi_get_buffer_info(env, handle, &data, &length) != napi_ok || data == nullptr ||
      length < kPointerBytes) {
    napi_throw_type_error(env, nullptr, kExpectedHandleBuffer);
    return std::nullopt;
  }
  // The buffer's bytes need not be aligned for a pointer.
  void* view = nullptr;
  std::memcpy(&view, data, kPointerBytes);
  if (view == nullptr) {
    napi_throw_error(env, nullptr, kHandleDoesNotResolve);
    return std::nullopt;
  }
  if (!window_seam::isView(view)) {
    napi_throw_error(env, kUnknownHandleCode, window_seam::unknownViewMessage().c_str());
    return std::nullopt;
  }
  const std::optional<window_seam::Window> window = window_seam::windowOfView(view);
  if (!window) {
    napi_throw_error(env, nullptr, kHandleDoesNotResolve);
  }
  return window;
}

}  // namespace kestrio::panel_activation
