#include "platform/x11/xkb_keymap.h"

#include <X11/Xutil.h>

#include "platform/x11/key_codes.h"

namespace x11 {

std::optional<XkbKeymap> XkbKeymap::fetch(::Display* display) {
  XkbDescPtr desc = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
  if (desc == nullptr) return std::nullopt;
  XkbKeymap keymap(desc, 0);
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) keymap.group_ = state.group;
  return keymap;
}

int XkbKeymap::minKeycode() const { return desc_->min_key_code; }
int XkbKeymap::maxKeycode() const { return desc_->max_key_code; }

int XkbKeymap::groupCount(::KeyCode keycode) const {
  if (keycode < minKeycode() || keycode > maxKeycode()) return 0;
  return XkbKeyNumGroups(desc_.get(), keycode);
}

::KeySym XkbKeymap::keysym(::KeyCode keycode, int group, int level) const {
  const int groups = groupCount(keycode);
  if (groups == 0) return NoSymbol;
  // A key with fewer groups wraps the group into its range, as the server does.
  const int effective = group % groups;
  const int width = XkbKeyGroupWidth(desc_.get(), keycode, effective);
  if (level < 0 || level >= width) return NoSymbol;
  return XkbKeySymEntry(desc_.get(), keycode, level, effective);
}

// The one naming rule: the first group's first level, and the second level only for the keypad
// (its digits sit there while Num Lock is off).
std::int64_t XkbKeymap::virtualKey(::KeyCode keycode) const {
  if (const auto code = virtualKeyForKeysym(keysym(keycode, 0, 0))) return *code;
  const ::KeySym second = keysym(keycode, 0, 1);
  if (IsKeypadKey(second)) {
    if (const auto code = virtualKeyForKeysym(second)) return *code;
  }
  return kUnmappedBase + keycode;
}

std::optional<::KeyCode> XkbKeymap::keycode(std::int64_t virtualKey) const {
  for (int code = minKeycode(); code <= maxKeycode(); ++code) {
    const auto key = static_cast<::KeyCode>(code);
    if (groupCount(key) > 0 && this->virtualKey(key) == virtualKey) return key;
  }
  return std::nullopt;
}

}  // namespace x11
