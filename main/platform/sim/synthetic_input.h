// Simulated synthetic input: event sources, created keyboard events, what was posted, and the
// faults that make creating them fail. Fields are touched only under the desktop lock.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/event_posting.h"

namespace platform {

class EventSourceRef {
 public:
  EventSourceStateID state = EventSourceStateID::combinedSessionState;
  std::optional<EventFilterMask> suppressionFilter;  // during the suppression interval
};

class KeyboardEventRef {
 public:
  std::shared_ptr<EventSourceRef> source;
  KeyCode key = 0;
  bool keyDown = true;
  EventFlags flags = 0;
  std::int64_t sourceUserData = 0;
};

}  // namespace platform

namespace sim {

struct SyntheticInput {
  struct Faults {
    bool refuseEventSource = false;  // CGEventSourceCreate gives nothing
    bool refuseKeyDown = false;      // CGEventCreateKeyboardEvent fails for a key-down
    bool refuseKeyUp = false;        // ... for a key-up
  };
  // Modifiers the user holds; a new keyboard event starts with them.
  platform::EventFlags heldFlags = 0;
  Faults faults;
  // Every posted event: {"location", "code", "kind", "flags", "suppressionFilter",
  // "sourceUserData"}.
  std::vector<nlohmann::json> posted;
};

}  // namespace sim
