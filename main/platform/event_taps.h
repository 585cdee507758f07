// Quartz event taps: creation at a location and placement with options and a mask, enabling,
// run loop sources, the tap-disabled notifications. Every call may be made from any thread; a
// tap's callback runs on the thread of the run loop its source was added to.
// Handles are values: copying retains; when the last tap or source handle goes, the tap is
// invalidated. The system may also invalidate a tap on its own; such a tap never comes back and
// has to be created anew.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/run_loop.h"

namespace platform {

// CGEventType. The two tap-disabled values are notifications, not events.
enum class EventType : std::uint32_t {
  null = 0,
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  otherMouseDown = 25,
  otherMouseUp = 26,
  tapDisabledByTimeout = 0xFFFFFFFE,
  tapDisabledByUserInput = 0xFFFFFFFF,
};

// CGEventMask: bit n stands for event type n.
using EventMask = std::uint64_t;
constexpr EventMask eventMaskBit(EventType type) {
  return static_cast<std::uint32_t>(type) < 64 ? EventMask{1} << static_cast<std::uint32_t>(type)
                                               : EventMask{0};
}

// CGEventFlags.
using EventFlags = std::uint64_t;

// CGEventField, the integer fields the helper reads.
enum class EventField : std::uint32_t {
  keyboardEventAutorepeat = 8,
  keyboardEventKeycode = 9,
  eventSourceUserData = 42,  // kCGEventSourceUserData: 0 unless the poster set it
};

// CGPoint of an event: global display coordinates, top-left origin.
struct EventLocation {
  double x = 0, y = 0;
};

struct EventRecord;  // the implementation's event (a CGEventRef on the platform)

// A view of an event, valid only while the callback that receives it runs.
class Event {
 public:
  explicit Event(const EventRecord& record) : record_(&record) {}
  std::int64_t integerValueField(EventField field) const;  // CGEventGetIntegerValueField
  EventFlags flags() const;                                // CGEventGetFlags
  EventLocation location() const;                          // CGEventGetLocation

 private:
  const EventRecord* record_;
};

// CGEventTapLocation: HID taps see events before session taps.
enum class TapLocation { hid, session, annotatedSession };
// CGEventTapPlacement: a head tap goes before the taps already at its location.
enum class TapPlacement { headInsert, tailAppend };
// CGEventTapOptions: only a default (active) tap can drop events.
enum class TapOptions { defaultFilter, listenOnly };

// What the callback does with the event; a listen-only tap's answer is ignored.
enum class TapResult { pass, drop };

class TapRef;  // the implementation's tap (the CFMachPort on the platform)

// CFRunLoopSource of a tap.
class EventTapSource {
 public:
  explicit EventTapSource(std::shared_ptr<TapRef> tap) : tap_(std::move(tap)) {}
  // CFRunLoopAddSource / CFRunLoopRemoveSource in the common modes.
  void addTo(const std::shared_ptr<RunLoop>& loop) const;
  void removeFrom(const std::shared_ptr<RunLoop>& loop) const;

 private:
  std::shared_ptr<TapRef> tap_;
};

class EventTap {
 public:
  // Called on the tap's run loop thread for each event in the mask and for the two
  // tap-disabled notifications (with an empty event). It must return promptly: a callback
  // that overruns gets its tap disabled with tapDisabledByTimeout. An exception out of it
  // goes no further than the seam, and the event passes on unchanged.
  using Callback = std::function<TapResult(EventType type, const Event& event)>;

  // CGEventTapCreate; nullopt for an empty callback or when the system refuses (no permission
  // among other reasons).
  static std::optional<EventTap> create(TapLocation location, TapPlacement placement,
                                        TapOptions options, EventMask mask, Callback callback);

  EventTapSource createRunLoopSource() const;  // CFMachPortCreateRunLoopSource
  void enable(bool enabled) const;             // CGEventTapEnable
  bool isEnabled() const;                      // CGEventTapIsEnabled
  void invalidate() const;                     // CFMachPortInvalidate
  bool isValid() const;                        // CFMachPortIsValid: false once invalidated

  // The key combinations the callback may answer drop for, each as the virtual key codes of its
  // keys. A tap that can drop any event ignores it; where keys can only be withheld when asked
  // for beforehand, a filtering tap drops no other key. Replaces the previous list.
  void setSwallowableBindings(std::vector<std::vector<std::int64_t>> bindings) const;

  // Whether the system stops giving an active tap events while the process is not trusted,
  // holding the user's keys until it disables the tap by time-out. Where keys are withheld by
  // other means (X11's grabs), a withdrawal freezes nothing and needs no watching.
  static bool starvedWithoutTrust();

 private:
  explicit EventTap(std::shared_ptr<TapRef> tap) : tap_(std::move(tap)) {}
  std::shared_ptr<TapRef> tap_;
};

}  // namespace platform
