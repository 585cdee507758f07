#include "platform/x11/modifier_map.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <memory>

namespace x11 {

namespace {

constexpr ModifierKey kModifierKeys[] = {
    {kLeftControlKey, 0x1, platform::eventFlagMaskControl},
    {kRightControlKey, 0x2000, platform::eventFlagMaskControl},
    {kLeftShiftKey, 0x2, platform::eventFlagMaskShift},
    {kRightShiftKey, 0x4, platform::eventFlagMaskShift},
    {kLeftCommandKey, 0x8, platform::eventFlagMaskCommand},
    {kRightCommandKey, 0x10, platform::eventFlagMaskCommand},
    {kLeftOptionKey, 0x20, platform::eventFlagMaskAlternate},
    {kRightOptionKey, 0x40, platform::eventFlagMaskAlternate},
    {kFnKey, 0x800000, 0},
};

// Keys whose modifier stays set once pressed: a grab must match with it on or off.
bool isLockKeysym(::KeySym keysym) {
  switch (keysym) {
    case XK_Caps_Lock:
    case XK_Shift_Lock:
    case XK_Num_Lock:
    case XK_Scroll_Lock:
    case XK_ISO_Lock:
    case XK_ISO_Level3_Lock:
    case XK_ISO_Level5_Lock:
    case XK_Kana_Lock:
      return true;
    default:
      return false;
  }
}

unsigned int lowestBit(unsigned int mask) { return mask & (~mask + 1); }

struct ModifierKeymapFree {
  void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};

}  // namespace

const ModifierKey* modifierKey(std::int64_t virtualKey) {
  for (const auto& key : kModifierKeys) {
    if (key.virtualKey == virtualKey) return &key;
  }
  return nullptr;
}

bool isModifierKey(std::int64_t virtualKey) {
  return virtualKey == kCapsLockKey || modifierKey(virtualKey) != nullptr;
}

ModifierMap ModifierMap::read(::Display* display) {
  ModifierMap map;
  map.alt_ = map.super_ = 0;
  const std::unique_ptr<XModifierKeymap, ModifierKeymapFree> modifiers(
      XGetModifierMapping(display));
  if (!modifiers) return map;
  for (int row = 0; row < 8; ++row) {
    for (int k = 0; k < modifiers->max_keypermod; ++k) {
      const ::KeyCode keycode = modifiers->modifiermap[row * modifiers->max_keypermod + k];
      if (keycode == 0) continue;
      map.rows_.try_emplace(keycode, row);
      const ::KeySym keysym = XkbKeycodeToKeysym(display, keycode, 0, 0);
      const unsigned int bit = 1u << row;
      if (keysym == XK_Alt_L || keysym == XK_Alt_R) map.alt_ |= bit;
      if (keysym == XK_Super_L || keysym == XK_Super_R) map.super_ |= bit;
      if (isLockKeysym(keysym) && row > ControlMapIndex) map.locks_ |= bit;
    }
  }
  if (map.alt_ == 0) map.alt_ = Mod1Mask;
  if (map.super_ == 0) map.super_ = Mod4Mask;
  return map;
}

unsigned int ModifierMap::maskOf(std::int64_t virtualKey) const {
  switch (virtualKey) {
    case kLeftControlKey:
    case kRightControlKey:
      return ControlMask;
    case kLeftShiftKey:
    case kRightShiftKey:
      return ShiftMask;
    // A grab names one exact state: the first row the key is in.
    case kLeftOptionKey:
    case kRightOptionKey:
      return lowestBit(alt_);
    case kLeftCommandKey:
    case kRightCommandKey:
      return lowestBit(super_);
    default:
      return 0;
  }
}

platform::EventFlags ModifierMap::flagsOf(unsigned int state) const {
  platform::EventFlags flags = 0;
  if (state & ShiftMask) flags |= platform::eventFlagMaskShift;
  if (state & ControlMask) flags |= platform::eventFlagMaskControl;
  if (state & alt_) flags |= platform::eventFlagMaskAlternate;
  if (state & super_) flags |= platform::eventFlagMaskCommand;
  return flags;
}

std::vector<unsigned int> ModifierMap::lockCombinations() const {
  // Every subset of the lock bits, by walking the submasks of locks_.
  std::vector<unsigned int> combinations{0};
  for (unsigned int subset = locks_; subset != 0; subset = (subset - 1) & locks_) {
    combinations.push_back(subset);
  }
  return combinations;
}

}  // namespace x11
