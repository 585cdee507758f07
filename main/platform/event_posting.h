// Synthetic input: keyboard event creation with flags, event sources and their suppression
// filter, posting at an event tap location. Any thread, except KeyboardEvent::create: main
// thread only. Handles own their platform object and release it when the last copy goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// CGEventFlags.
using EventFlags = std::uint64_t;
inline constexpr EventFlags eventFlagMaskShift = 0x00020000;
inline constexpr EventFlags eventFlagMaskControl = 0x00040000;
inline constexpr EventFlags eventFlagMaskAlternate = 0x00080000;
inline constexpr EventFlags eventFlagMaskCommand = 0x00100000;

// CGKeyCode.
using KeyCode = std::uint16_t;

// CGEventSourceStateID.
enum class EventSourceStateID : std::int32_t {
  privateState = -1,
  combinedSessionState = 0,
  hidSystemState = 1,
};

// CGEventFilterMask: which local events pass during suppression.
using EventFilterMask = std::uint32_t;
inline constexpr EventFilterMask eventFilterMaskPermitLocalMouseEvents = 0x00000001;
inline constexpr EventFilterMask eventFilterMaskPermitLocalKeyboardEvents = 0x00000002;
inline constexpr EventFilterMask eventFilterMaskPermitSystemDefinedEvents = 0x00000004;

// CGEventSuppressionState.
enum class EventSuppressionState : std::uint32_t {
  suppressionInterval = 0,
  remoteMouseDrag = 1,
};

// CGEventTapLocation, as used for posting.
enum class EventPostLocation : std::uint32_t {
  hidEventTap = 0,
  sessionEventTap = 1,
  annotatedSessionEventTap = 2,
};

class EventSourceRef;    // the implementation's CGEventSourceRef
class KeyboardEventRef;  // the implementation's CGEventRef of a keyboard event

// CGEventSourceRef.
class EventSource {
 public:
  // CGEventSourceCreate; nullopt when the system refuses.
  static std::optional<EventSource> create(EventSourceStateID state);
  // CGEventSourceSetLocalEventsFilterDuringSuppressionState.
  void setLocalEventsFilterDuringSuppressionState(EventFilterMask filter,
                                                  EventSuppressionState state) const;

  const std::shared_ptr<EventSourceRef>& ref() const { return ref_; }

 private:
  explicit EventSource(std::shared_ptr<EventSourceRef> ref) : ref_(std::move(ref)) {}
  std::shared_ptr<EventSourceRef> ref_;
};

// A keyboard CGEventRef made by CGEventCreateKeyboardEvent.
class KeyboardEvent {
 public:
  // Main thread only: the platform looks the key up through the input sources, which must not
  // be used from another thread. nullopt when the event cannot be created, and off the main
  // thread. Its flags start as the source's modifier state.
  static std::optional<KeyboardEvent> create(const EventSource& source, KeyCode key, bool keyDown);
  void setFlags(EventFlags flags) const;  // CGEventSetFlags
  EventFlags flags() const;               // CGEventGetFlags
  // CGEventSetIntegerValueField(event, kCGEventSourceUserData, value): a mark that every tap
  // the event passes reads back (EventField::eventSourceUserData).
  void setSourceUserData(std::int64_t value) const;

  const std::shared_ptr<KeyboardEventRef>& ref() const { return ref_; }

 private:
  explicit KeyboardEvent(std::shared_ptr<KeyboardEventRef> ref) : ref_(std::move(ref)) {}
  std::shared_ptr<KeyboardEventRef> ref_;
};

// CGEventPost.
void postEvent(EventPostLocation location, const KeyboardEvent& event);

}  // namespace platform
