// Synthetic keyboard input: CGEventSource, CGEventCreateKeyboardEvent, CGEventPost.
#include "platform/event_posting.h"

#include <ApplicationServices/ApplicationServices.h>

#include "platform/macos/cf_ref.h"
#include "platform/macos/main_thread.h"

namespace platform {

static_assert(eventFlagMaskShift == kCGEventFlagMaskShift);
static_assert(eventFlagMaskControl == kCGEventFlagMaskControl);
static_assert(eventFlagMaskAlternate == kCGEventFlagMaskAlternate);
static_assert(eventFlagMaskCommand == kCGEventFlagMaskCommand);
static_assert(static_cast<CGEventSourceStateID>(EventSourceStateID::privateState) ==
              kCGEventSourceStatePrivate);
static_assert(static_cast<CGEventSourceStateID>(EventSourceStateID::combinedSessionState) ==
              kCGEventSourceStateCombinedSessionState);
static_assert(static_cast<CGEventSourceStateID>(EventSourceStateID::hidSystemState) ==
              kCGEventSourceStateHIDSystemState);
static_assert(eventFilterMaskPermitLocalMouseEvents == kCGEventFilterMaskPermitLocalMouseEvents);
static_assert(eventFilterMaskPermitLocalKeyboardEvents ==
              kCGEventFilterMaskPermitLocalKeyboardEvents);
static_assert(eventFilterMaskPermitSystemDefinedEvents ==
              kCGEventFilterMaskPermitSystemDefinedEvents);
static_assert(static_cast<CGEventSuppressionState>(EventSuppressionState::suppressionInterval) ==
              kCGEventSuppressionStateSuppressionInterval);
static_assert(static_cast<CGEventSuppressionState>(EventSuppressionState::remoteMouseDrag) ==
              kCGEventSuppressionStateRemoteMouseDrag);
static_assert(static_cast<CGEventTapLocation>(EventPostLocation::hidEventTap) == kCGHIDEventTap);
static_assert(static_cast<CGEventTapLocation>(EventPostLocation::sessionEventTap) ==
              kCGSessionEventTap);
static_assert(static_cast<CGEventTapLocation>(EventPostLocation::annotatedSessionEventTap) ==
              kCGAnnotatedSessionEventTap);

class EventSourceRef {
 public:
  explicit EventSourceRef(macos::CfRef<CGEventSourceRef> source) : source(std::move(source)) {}
  const macos::CfRef<CGEventSourceRef> source;
};

class KeyboardEventRef {
 public:
  explicit KeyboardEventRef(macos::CfRef<CGEventRef> event) : event(std::move(event)) {}
  const macos::CfRef<CGEventRef> event;
};

std::optional<EventSource> EventSource::create(EventSourceStateID state) {
  auto source = macos::CfRef<CGEventSourceRef>::adopt(
      CGEventSourceCreate(static_cast<CGEventSourceStateID>(state)));
  if (!source) return std::nullopt;
  return EventSource(std::make_shared<EventSourceRef>(std::move(source)));
}

void EventSource::setLocalEventsFilterDuringSuppressionState(EventFilterMask filter,
                                                             EventSuppressionState state) const {
  CGEventSourceSetLocalEventsFilterDuringSuppressionState(
      ref_->source.get(), filter, static_cast<CGEventSuppressionState>(state));
}

std::optional<KeyboardEvent> KeyboardEvent::create(const EventSource& source, KeyCode key,
                                                   bool keyDown) {
  if (!macos::onMainThread("CGEventCreateKeyboardEvent")) return std::nullopt;
  auto event = macos::CfRef<CGEventRef>::adopt(
      CGEventCreateKeyboardEvent(source.ref()->source.get(), key, keyDown));
  if (!event) return std::nullopt;
  return KeyboardEvent(std::make_shared<KeyboardEventRef>(std::move(event)));
}

void KeyboardEvent::setFlags(EventFlags flags) const { CGEventSetFlags(ref_->event.get(), flags); }

EventFlags KeyboardEvent::flags() const { return CGEventGetFlags(ref_->event.get()); }

void KeyboardEvent::setSourceUserData(std::int64_t value) const {
  CGEventSetIntegerValueField(ref_->event.get(), kCGEventSourceUserData, value);
}

// Posting is observed, not documented, to need the user's Accessibility trust; without it the
// event is dropped, and CGEventPost, which returns nothing, cannot say so.
void postEvent(EventPostLocation location, const KeyboardEvent& event) {
  CGEventPost(static_cast<CGEventTapLocation>(location), event.ref()->event.get());
}

}  // namespace platform
