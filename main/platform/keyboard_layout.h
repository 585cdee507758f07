// The user's current keyboard layout: which key types a character. Main thread only: the
// platform's input source calls expect it.
#pragma once

#include <optional>

#include "platform/event_posting.h"

namespace platform::keyboard_layout {

// The key code that types `character` with `modifiers` held (only the Shift, Control, Option
// and Command bits count) in the current ASCII-capable layout; nullopt when no key does, or
// when the layout cannot be read. On the platform: TISCopyCurrentASCIICapableKeyboardLayout-
// InputSource, its kTISPropertyUnicodeKeyLayoutData, and UCKeyTranslate over the key codes.
std::optional<KeyCode> keyCodeTyping(char16_t character, EventFlags modifiers);

}  // namespace platform::keyboard_layout
