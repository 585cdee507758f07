// The keys held on the slave keyboards behind the core keyboard, by kind: the user's own
// keyboards, and the XTest device that the helper (and any other XTest client) types through.
// The core keyboard merges them: a key released on one device is released for all, while each
// device remembers its own keys, so a modifier the helper pressed for the user stays down on the
// XTest device after the user lets go, and the server drops the helper's next press of it.
// Any thread, with that thread's connection.
#pragma once

#include <X11/Xlib.h>

#include <bitset>
#include <optional>

namespace x11 {

struct HeldKeys {
  std::bitset<256> onUserKeyboards;
  std::bitset<256> onXTest;
};

// nullopt when the server has no XInput devices to ask.
std::optional<HeldKeys> heldKeys(::Display* display);

}  // namespace x11
