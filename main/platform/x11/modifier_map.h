// The modifier keys as the platform names them (virtual key codes, each with its side and generic
// flag bits) and as this session's X modifier map binds them: which X modifier bit is Alt
// (Option) and which is Super (Command), which bits are locks (Caps Lock, Num Lock, Scroll Lock
// and any other lock key the user put on a modifier), and the row each modifier keycode is in.
// Read once per connection and per mapping change; immutable, any thread may read it.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/event_posting.h"

namespace x11 {

// The modifier keys by virtual key code: Command is Super, Option is Alt.
inline constexpr std::int64_t kLeftCommandKey = 55, kRightCommandKey = 54, kLeftShiftKey = 56,
                              kRightShiftKey = 60, kLeftOptionKey = 58, kRightOptionKey = 61,
                              kLeftControlKey = 59, kRightControlKey = 62, kCapsLockKey = 57,
                              kFnKey = 63;

struct ModifierKey {
  std::int64_t virtualKey;
  platform::EventFlags sideBit;
  platform::EventFlags genericBit;  // 0 for Fn, which has no generic flag
};

// The modifier key `virtualKey` names; nullptr for any other key, Caps Lock included (it is a
// toggle, not a held modifier).
const ModifierKey* modifierKey(std::int64_t virtualKey);
bool isModifierKey(std::int64_t virtualKey);  // also Caps Lock

class ModifierMap {
 public:
  // Reads the map through `display`, on the thread that owns that connection.
  static ModifierMap read(::Display* display);

  // The X modifier bit a held modifier key sets; 0 for other keys.
  unsigned int maskOf(std::int64_t virtualKey) const;
  // The generic flags (Shift, Control, Option, Command) of an X modifier state.
  platform::EventFlags flagsOf(unsigned int state) const;
  // Every combination of the lock bits, none first: a passive grab matches one exact state.
  std::vector<unsigned int> lockCombinations() const;
  // The modifier row (ShiftMapIndex ... Mod5MapIndex) of each keycode in the map.
  const std::map<::KeyCode, int>& rows() const { return rows_; }

 private:
  unsigned int alt_ = Mod1Mask;    // every row with an Alt key
  unsigned int super_ = Mod4Mask;  // every row with a Super key
  unsigned int locks_ = LockMask;
  std::map<::KeyCode, int> rows_;
};

}  // namespace x11
