// Test-only Node-API module that builds simulated windows and hands out their view handles, as
// the host runtime's getNativeWindowHandle() would. Each script environment owns one object
// model, released with the environment; everything runs on that environment's script thread.
#include <node_api.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "window_object_model.h"

namespace {

using kestrio::panel_sim::View;
using kestrio::panel_sim::Window;
using kestrio::panel_sim::WindowObjectModel;

// NSWindowStyleMask bits used by the scenes.
constexpr std::uint64_t kTitled = 1;
constexpr std::uint64_t kClosable = 2;
constexpr std::uint64_t kMiniaturizable = 4;
constexpr std::uint64_t kResizable = 8;
constexpr std::uint64_t kNonactivatingPanel = 128;
constexpr std::uint64_t kFullSizeContentView = 1U << 15;

WindowObjectModel& model(napi_env env) {
  void* data = nullptr;
  napi_get_instance_data(env, &data);
  return *static_cast<WindowObjectModel*>(data);
}

napi_value fail(napi_env env, const char* message) {
  napi_throw_error(env, nullptr, message);
  return nullptr;
}

std::string stringArgument(napi_env env, napi_value value) {
  std::size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) {
    return {};
  }
  std::string text(length, '\0');
  napi_get_value_string_utf8(env, value, text.data(), length + 1, &length);
  return text;
}

Window* windowOfHandle(napi_env env, napi_value handle) {
  void* data = nullptr;
  std::size_t length = 0;
  if (napi_get_buffer_info(env, handle, &data, &length) != napi_ok || length < sizeof(View*)) {
    return nullptr;
  }
  View* view = nullptr;
  std::memcpy(&view, data, sizeof view);
  return view != nullptr ? view->window : nullptr;
}

View& buildScene(WindowObjectModel& objects, std::string_view kind, std::string_view subclassName) {
  if (kind == "titled") {
    return objects.addView(&objects.addWindow(
        *objects.findClass("NSWindow"),
        kTitled | kClosable | kMiniaturizable | kResizable | kFullSizeContentView));
  }
  if (kind == "nonactivatingPanel") {
    return objects.addView(
        &objects.addWindow(*objects.findClass("NSPanel"), kTitled | kNonactivatingPanel));
  }
  if (kind == "panelSubclass") {
    return objects.addView(&objects.addWindow(
        objects.defineClass(subclassName.empty() ? "HostPanel" : subclassName, "NSPanel"),
        kNonactivatingPanel));
  }
  if (kind == "withoutPrivateMethods") {
    // A window class whose respondsToSelector: declines both private methods.
    const auto& cls = objects.defineClass("PlainWindow", "NSWindow",
                                          {{WindowObjectModel::kSetPreventsActivation, false},
                                           {WindowObjectModel::kPreventsActivation, false}});
    return objects.addView(&objects.addWindow(cls, kTitled));
  }
  return objects.addView(nullptr);  // "viewWithoutWindow"
}

// createWindow(kind, subclassName?) -> 8-byte handle buffer.
napi_value CreateWindow(napi_env env, napi_callback_info info) {
  std::array<napi_value, 2> args{};
  std::size_t argc = args.size();
  napi_get_cb_info(env, info, &argc, args.data(), nullptr, nullptr);
  const std::string kind = argc >= 1 ? stringArgument(env, args[0]) : std::string();
  if (kind != "titled" && kind != "nonactivatingPanel" && kind != "panelSubclass" &&
      kind != "withoutPrivateMethods" && kind != "viewWithoutWindow") {
    return fail(env, "createWindow: unknown kind");
  }
  const std::string subclassName = argc >= 2 ? stringArgument(env, args[1]) : std::string();
  View* view = &buildScene(model(env), kind, subclassName);

  napi_value handle = nullptr;
  napi_create_buffer_copy(env, sizeof view, &view, nullptr, &handle);
  return handle;
}

// preventsActivationByte(handle) -> the byte the window stores.
napi_value PreventsActivationByte(napi_env env, napi_callback_info info) {
  napi_value handle = nullptr;
  std::size_t argc = 1;
  napi_get_cb_info(env, info, &argc, &handle, nullptr, nullptr);
  const Window* window = argc >= 1 ? windowOfHandle(env, handle) : nullptr;
  if (window == nullptr) {
    return fail(env, "preventsActivationByte: not a window handle");
  }
  napi_value result = nullptr;
  napi_create_uint32(env, window->preventsActivation, &result);
  return result;
}

// setPreventsActivationByte(handle, byte): stores a raw answer, bypassing the private setter.
napi_value SetPreventsActivationByte(napi_env env, napi_callback_info info) {
  std::array<napi_value, 2> args{};
  std::size_t argc = args.size();
  napi_get_cb_info(env, info, &argc, args.data(), nullptr, nullptr);
  Window* window = argc >= 2 ? windowOfHandle(env, args[0]) : nullptr;
  std::uint32_t byte = 0;
  if (window == nullptr || napi_get_value_uint32(env, args[1], &byte) != napi_ok || byte > 255) {
    return fail(env, "setPreventsActivationByte(handle, byte)");
  }
  window->preventsActivation = static_cast<std::uint8_t>(byte);
  return nullptr;
}

void releaseModel(napi_env /*env*/, void* data, void* /*hint*/) {
  const std::unique_ptr<WindowObjectModel> owned{static_cast<WindowObjectModel*>(data)};
}

napi_property_descriptor method(const char* name, napi_callback function) {
  return {name, nullptr, function, nullptr, nullptr, nullptr, napi_enumerable, nullptr};
}

}  // namespace

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() { return NAPI_VERSION; }

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  auto objects = std::make_unique<WindowObjectModel>();
  napi_set_instance_data(env, objects.release(), releaseModel, nullptr);
  const std::array properties{
      method("createWindow", CreateWindow),
      method("preventsActivationByte", PreventsActivationByte),
      method("setPreventsActivationByte", SetPreventsActivationByte),
  };
  napi_define_properties(env, exports, properties.size(), properties.data());
  return exports;
}

}  // extern "C"
