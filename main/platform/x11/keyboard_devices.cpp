#include "platform/x11/keyboard_devices.h"

#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <memory>
#include <span>
#include <string_view>

#include "platform/x11/connection.h"

namespace x11 {

namespace {

struct DeviceInfoFree {
  void operator()(XIDeviceInfo* info) const { XIFreeDeviceInfo(info); }
};

// Adds the keys `deviceId` holds to `keys` (XInput 1: version 2 has no key state query).
void addKeysOf(::Display* display, int deviceId, std::bitset<256>& keys) {
  ErrorTrap trap(display);
  XDevice* device = XOpenDevice(display, static_cast<XID>(deviceId));
  if (device == nullptr) return;
  if (XDeviceState* state = XQueryDeviceState(display, device)) {
    const auto* item = reinterpret_cast<const char*>(state->data);
    for (int i = 0; i < state->num_classes; ++i) {
      const auto* input = reinterpret_cast<const XInputClass*>(item);
      if (input->c_class == KeyClass) {
        const auto* key = reinterpret_cast<const XKeyState*>(input);
        for (int code = 0; code < key->num_keys && code < 256; ++code) {
          if ((key->keys[code / 8] >> (code % 8)) & 1) keys.set(static_cast<std::size_t>(code));
        }
      }
      item += input->length;
    }
    XFreeDeviceState(state);
  }
  XCloseDevice(display, device);
}

}  // namespace

std::optional<HeldKeys> heldKeys(::Display* display) {
  // A client that never used the pointer has none assigned yet: the first master then.
  int pointer = 0;
  XIGetClientPointer(display, None, &pointer);
  int count = 0;
  const std::unique_ptr<XIDeviceInfo, DeviceInfoFree> devices(
      XIQueryDevice(display, XIAllDevices, &count));
  if (!devices) return std::nullopt;
  const std::span all(devices.get(), static_cast<std::size_t>(count));
  int keyboard = -1;  // the master keyboard paired with this client's pointer
  for (const auto& device : all) {
    if (device.use != XIMasterKeyboard) continue;
    if (keyboard == -1 || device.attachment == pointer) keyboard = device.deviceid;
  }
  HeldKeys held;
  for (const auto& device : all) {
    if (device.use != XISlaveKeyboard || device.attachment != keyboard) continue;
    const std::string_view name = device.name ? device.name : "";
    const bool xtest = name.find("XTEST") != std::string_view::npos;
    addKeysOf(display, device.deviceid, xtest ? held.onXTest : held.onUserKeyboards);
  }
  return held;
}

}  // namespace x11
