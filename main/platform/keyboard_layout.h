// The user's current keyboard layout: which key types a character. Main thread only: the
// platform's input source calls expect it.
#pragma once

#include <optional>

#include "platform/event_posting.h"

namespace platform::keyboard_layout {

// The key code that types `character` while Command is held, in the current ASCII-capable
// layout (some layouts type other characters under Command); nullopt when no key does, when the
// layout cannot be read, and off the main thread. On the platform:
// TISCopyCurrentASCIICapableKeyboardLayoutInputSource, its kTISPropertyUnicodeKeyLayoutData, and
// UCKeyTranslate with the Command modifier over the key codes.
std::optional<KeyCode> commandKeyCode(char16_t character);

}  // namespace platform::keyboard_layout
