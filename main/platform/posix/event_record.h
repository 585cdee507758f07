// The event the POSIX desktops (simulated and X11) hand to a tap's callback: what the platform's
// event carries that the helper reads. Built and read on the tap's thread.
#pragma once

#include <cstdint>

#include "platform/event_taps.h"

namespace platform {

struct EventRecord {
  EventType type = EventType::null;
  std::int64_t keyCode = 0;
  std::int64_t autorepeat = 0;
  EventFlags flags = 0;
  EventLocation location;
  std::int64_t sourceUserData = 0;  // what the poster marked the event with
};

}  // namespace platform
