// Typing: keyboard events carrying a Unicode string (CGEventKeyboardSetUnicodeString, page
// developer.apple.com/documentation/coregraphics/cgevent/
// keyboardsetunicodestring(stringlength:unicodestring:)), made with CGEventCreateKeyboardEvent
// and posted at the HID tap like the paste chord.
#include "platform/typing.h"

#include <ApplicationServices/ApplicationServices.h>

#include <array>

#include "keyboard/posted_event_mark.h"
#include "platform/macos/cf_ref.h"
#include "platform/macos/main_thread.h"

namespace platform {

namespace {

// Virtual key codes (kVK_ANSI_A, kVK_Return). The Unicode string stands for the character the
// key would type; Apple's page warns that frameworks may translate the key code instead, and
// an event with no code at all is not documented to be delivered.
constexpr CGKeyCode carrierKey = 0;
constexpr CGKeyCode returnKey = 36;

// One press and release, both made before either is posted so that a refusal never leaves a
// key down. A session-state source would give them the modifiers the user holds; their flags
// are set to none. No suppression filter is set: the user's own keys keep coming.
bool postKey(CGKeyCode key, std::u16string_view units) {
  if (!macos::onMainThread("CGEventCreateKeyboardEvent")) return false;
  const auto source = macos::CfRef<CGEventSourceRef>::adopt(
      CGEventSourceCreate(kCGEventSourceStateCombinedSessionState));
  if (!source) return false;
  std::array<macos::CfRef<CGEventRef>, 2> events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    events[i] =
        macos::CfRef<CGEventRef>::adopt(CGEventCreateKeyboardEvent(source.get(), key, i == 0));
    if (!events[i]) return false;
    CGEventSetFlags(events[i].get(), 0);
    CGEventSetIntegerValueField(events[i].get(), kCGEventSourceUserData, kPostedEventMark);
    if (!units.empty()) {
      CGEventKeyboardSetUnicodeString(events[i].get(), units.size(),
                                      reinterpret_cast<const UniChar*>(units.data()));
    }
  }
  for (const auto& event : events) CGEventPost(kCGHIDEventTap, event.get());
  return true;
}

}  // namespace

// Apple's page gives no limit; longer strings are reported to be cut at 20 units.
std::size_t maxTypedUnits() { return 20; }

bool typeUnits(std::u16string_view units) {
  if (units.empty() || units.size() > maxTypedUnits()) return false;
  return postKey(carrierKey, units);
}

bool typeReturn() { return postKey(returnKey, {}); }

}  // namespace platform
