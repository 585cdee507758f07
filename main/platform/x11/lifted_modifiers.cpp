#include "platform/x11/lifted_modifiers.h"

namespace x11 {

void pressOnXTest(::KeyCode keycode, const std::optional<HeldKeys>& held, const FakeKey& fake) {
  if (held && held->onXTest.test(keycode)) fake(keycode, false);
  fake(keycode, true);
}

void putBack(::Display* display, const std::vector<LiftedModifier>& lifted, const FakeKey& fake) {
  if (lifted.empty()) return;
  const auto held = heldKeys(display);
  for (const auto& key : lifted) {
    if (key.onUserKeyboard && !(held && held->onUserKeyboards.test(key.keycode))) continue;
    pressOnXTest(key.keycode, held, fake);
  }
}

}  // namespace x11
