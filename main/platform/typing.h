// Text typed into whatever has the keyboard focus as key events that carry their characters,
// whatever the keyboard layout holds (on the Mac, CGEventKeyboardSetUnicodeString on a key
// event). The user's held modifiers never reach the typed keys. Main thread only, like the
// paste chord's keys.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The most UTF-16 units one typed key event carries.
std::size_t maxTypedUnits();

// Posts one key press and release carrying `units`: at most maxTypedUnits() of them, no line
// feed, and a surrogate pair never split. Returns once the events are posted, not once the
// target has read them; false when the platform refused to make or post an event (nothing more
// of `units` is typed then).
bool typeUnits(std::u16string_view units);

// Posts Return, the key a line feed of the text becomes, without modifiers.
bool typeReturn();

}  // namespace platform
