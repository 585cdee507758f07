#include "platform/x11/key_grabs.h"

#include "platform/x11/connection.h"

namespace x11 {

std::set<KeyGrabs::Grab> KeyGrabs::wanted(const std::vector<std::vector<std::int64_t>>& bindings,
                                          const KeyCodeMap& keys, const ModifierMap& modifiers) {
  std::set<Grab> wanted;
  const auto locks = modifiers.lockCombinations();
  for (const auto& binding : bindings) {
    for (const auto key : binding) {
      if (modifiers.maskOf(key) != 0) continue;
      unsigned int held = 0;
      for (const auto other : binding) {
        if (other != key) held |= modifiers.maskOf(other);
      }
      for (const ::KeyCode keycode : keys.keycodes(key)) {
        for (const unsigned int lock : locks) wanted.insert({keycode, held | lock});
      }
    }
  }
  return wanted;
}

std::set<::KeyCode> KeyGrabs::apply(::Display* display, ::Window root,
                                    const std::set<Grab>& wanted) {
  for (auto it = grabs_.begin(); it != grabs_.end();) {
    if (wanted.contains(*it)) {
      ++it;
    } else {
      XUngrabKey(display, it->keycode, it->modifiers, root);
      it = grabs_.erase(it);
    }
  }
  std::set<::KeyCode> refused;
  for (const auto& grab : wanted) {
    if (grabs_.contains(grab)) continue;
    ErrorTrap trap(display);
    XGrabKey(display, grab.keycode, grab.modifiers, root, False, GrabModeAsync, GrabModeSync);
    if (trap.check() == Success) {
      grabs_.insert(grab);
    } else {
      refused.insert(grab.keycode);
    }
  }
  keycodes_.clear();
  for (const auto& grab : grabs_) keycodes_.insert(grab.keycode);
  XFlush(display);
  return refused;
}

void KeyGrabs::releaseAll(::Display* display, ::Window root) {
  for (const auto& grab : grabs_) XUngrabKey(display, grab.keycode, grab.modifiers, root);
  grabs_.clear();
  keycodes_.clear();
  XFlush(display);
}

void KeyGrabs::answer(::Display* display, bool drop, ::Time time) {
  if (drop) {
    // The passive grab would stay active until the key's release, taking every key meanwhile.
    XAllowEvents(display, AsyncKeyboard, time);
    XUngrabKeyboard(display, time);
  } else {
    XAllowEvents(display, ReplayKeyboard, time);
  }
  XFlush(display);
}

}  // namespace x11
