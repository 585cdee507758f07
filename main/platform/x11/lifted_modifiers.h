// The user's held modifier keys that a synthetic key must not carry: lifted for the key, and put
// back after it only if the user still holds them then. Presses go to the XTest device, which
// keeps its own record of its keys (keyboard_devices.h). Call on the thread that owns `display`.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/x11/keyboard_devices.h"

namespace x11 {

struct LiftedModifier {
  ::KeyCode keycode;
  bool onUserKeyboard;  // else held through XTest, by another client: put back unasked
};

// Posts one key through XTest (with whatever mark the caller's keys carry).
using FakeKey = std::function<void(::KeyCode keycode, bool down)>;

// A press of a key the XTest device already holds would be dropped: it is released there first.
void pressOnXTest(::KeyCode keycode, const std::optional<HeldKeys>& held, const FakeKey& fake);

// Presses `lifted` again, except the keys the user let go of meanwhile, which stay up.
void putBack(::Display* display, const std::vector<LiftedModifier>& lifted, const FakeKey& fake);

}  // namespace x11
