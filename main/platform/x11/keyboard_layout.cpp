// The key that types a character, looked up in the XKB keymap of the moment.
#include "platform/keyboard_layout.h"

#include "platform/thread.h"
#include "platform/x11/main_connection.h"
#include "platform/x11/xkb_keymap.h"

namespace platform::keyboard_layout {

namespace {

// Latin-1 keysyms equal their code points; the rest of Unicode has its own keysym range.
::KeySym keysymOf(char16_t character) {
  if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) {
    return character;
  }
  return 0x01000000 | character;
}

}  // namespace

std::optional<KeyCode> commandKeyCode(char16_t character) {
  if (!Thread::isMainThread()) return std::nullopt;
  auto& connection = x11::mainConnection();
  if (connection.broken()) return std::nullopt;
  const auto keymap = x11::XkbKeymap::fetch(connection.display());
  if (!keymap) return std::nullopt;
  const ::KeySym wanted = keysymOf(character);
  // Shortcuts match the unshifted symbol; the group in use first, then the others, as a
  // Cyrillic or Greek group still has a Latin group beside it that shortcuts fall back to.
  const int current = keymap->currentGroup();
  for (int offset = 0; offset < XkbNumKbdGroups; ++offset) {
    const int group = (current + offset) % XkbNumKbdGroups;
    for (int keycode = keymap->minKeycode(); keycode <= keymap->maxKeycode(); ++keycode) {
      const auto key = static_cast<::KeyCode>(keycode);
      if (group >= keymap->groupCount(key)) continue;
      if (keymap->keysym(key, group, 0) != wanted) continue;
      // Named as the key tap names it, so that posting finds this very key again.
      return static_cast<KeyCode>(keymap->virtualKey(key));
    }
  }
  return std::nullopt;
}

}  // namespace platform::keyboard_layout
