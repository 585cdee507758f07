// Typing on the simulated desktop, modelled on the Mac's: a key event made from the session's
// state starts with the modifiers the user holds, which the typing clears; it passes the event
// taps with the helper's mark and reaches the frontmost application, whose focused text takes
// the characters (a text area also takes Return as a line feed).
#include "platform/typing.h"

#include <string>

#include "keyboard/posted_event_mark.h"
#include "platform/sim/desktop.h"
#include "platform/sim/event_taps.h"
#include "platform/sim/synthetic_input.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace platform {

namespace {

// The Mac's virtual key codes: kVK_ANSI_A, which a Unicode-carrying event is given, and
// kVK_Return.
constexpr KeyCode carrierKey = 0;
constexpr KeyCode returnKey = 36;

using platform::isHighSurrogate;
using platform::isLowSurrogate;

// A misuse the platform would not catch is refused here, so that tests see it.
bool breaksTheContract(std::u16string_view units) {
  if (units.empty() || units.size() > maxTypedUnits()) return true;
  if (units.find(u'\n') != std::u16string_view::npos) return true;
  return isLowSurrogate(units.front()) || isHighSurrogate(units.back());
}

// One press and release; the press delivers `text` to the frontmost application's focused text.
bool typeKey(KeyCode key, const std::u16string& text, bool lineFeed) {
  if (!Thread::isMainThread()) return false;
  const bool made = sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    const auto& faults = s.syntheticInput.faults;
    if (faults.refuseEventSource || faults.refuseKeyDown || faults.refuseKeyUp) return false;
    // Made from the session's state, each event starts with the held modifiers (heldFlags);
    // the typing sets its flags to none before posting.
    for (const char* kind : {"down", "up"}) {
      s.syntheticInput.posted.push_back({{"location", 0},
                                         {"code", key},
                                         {"kind", kind},
                                         {"flags", 0},
                                         {"text", sim::textToJson(text)},
                                         {"sourceUserData", kPostedEventMark}});
    }
    return true;
  });
  if (!made) return false;
  if (sim::postKeyEvent(key, sim::KeyKind::down, 0, false, kPostedEventMark, &text)) {
    sim::Desktop::shared().withState([&](sim::DesktopState& s) {
      if (!s.scene.frontmostPid) return;
      const auto focused = s.scene.focusedElementOf(*s.scene.frontmostPid);
      if (!focused || !focused->value) return;
      if (lineFeed && focused->role != "AXTextArea") return;  // Return does not type in a field
      sim::replaceSelection(*focused, lineFeed ? std::u16string(u"\n") : text);
    });
  }
  sim::postKeyEvent(key, sim::KeyKind::up, 0, false, kPostedEventMark, &text);
  return true;
}

}  // namespace

std::size_t maxTypedUnits() { return 20; }

bool typeUnits(std::u16string_view units) {
  if (breaksTheContract(units)) return false;
  return typeKey(carrierKey, std::u16string(units), false);
}

bool typeReturn() { return typeKey(returnKey, u"\r", true); }

}  // namespace platform
