#include "platform/event_posting.h"

#include "platform/sim/desktop.h"
#include "platform/sim/event_taps.h"
#include "platform/sim/keyboard_layouts.h"
#include "platform/sim/simulated_paste.h"
#include "platform/sim/synthetic_input.h"
#include "platform/thread.h"

namespace platform {

namespace {
constexpr EventFlags modifierMask =
    eventFlagMaskShift | eventFlagMaskControl | eventFlagMaskAlternate | eventFlagMaskCommand;

template <class F>
decltype(auto) withState(F&& body) {
  return sim::Desktop::shared().withState(std::forward<F>(body));
}
}  // namespace

std::optional<EventSource> EventSource::create(EventSourceStateID state) {
  if (withState([](sim::DesktopState& s) { return s.syntheticInput.faults.refuseEventSource; })) {
    return std::nullopt;
  }
  auto ref = std::make_shared<EventSourceRef>();
  ref->state = state;
  return EventSource(std::move(ref));
}

void EventSource::setLocalEventsFilterDuringSuppressionState(EventFilterMask filter,
                                                             EventSuppressionState state) const {
  withState([&](sim::DesktopState&) {
    if (state == EventSuppressionState::suppressionInterval) ref_->suppressionFilter = filter;
  });
}

std::optional<KeyboardEvent> KeyboardEvent::create(const EventSource& source, KeyCode key,
                                                   bool keyDown) {
  if (!Thread::isMainThread()) return std::nullopt;  // the platform's input sources need it
  return withState([&](sim::DesktopState& s) -> std::optional<KeyboardEvent> {
    const auto& faults = s.syntheticInput.faults;
    if (keyDown ? faults.refuseKeyDown : faults.refuseKeyUp) return std::nullopt;
    auto ref = std::make_shared<KeyboardEventRef>();
    ref->source = source.ref();
    ref->key = key;
    ref->keyDown = keyDown;
    // A source that follows the session state picks up the modifiers the user holds.
    if (source.ref()->state != EventSourceStateID::privateState) {
      ref->flags = s.syntheticInput.heldFlags;
    }
    return KeyboardEvent(std::move(ref));
  });
}

void KeyboardEvent::setFlags(EventFlags flags) const {
  withState([&](sim::DesktopState&) { ref_->flags = flags; });
}

EventFlags KeyboardEvent::flags() const {
  return withState([&](sim::DesktopState&) { return ref_->flags; });
}

void KeyboardEvent::setSourceUserData(std::int64_t value) const {
  withState([&](sim::DesktopState&) { ref_->sourceUserData = value; });
}

// Posted at the HID tap, the event passes every tap and then reaches the frontmost
// application, as the user's own keys do.
void postEvent(EventPostLocation location, const KeyboardEvent& event) {
  const auto posted = withState([&](sim::DesktopState& s) {
    const auto& e = *event.ref();
    nlohmann::json filter = nullptr;
    if (e.source && e.source->suppressionFilter) filter = e.source->suppressionFilter.value();
    s.syntheticInput.posted.push_back({{"location", static_cast<std::uint32_t>(location)},
                                       {"code", e.key},
                                       {"kind", e.keyDown ? "down" : "up"},
                                       {"flags", e.flags},
                                       {"suppressionFilter", filter},
                                       {"sourceUserData", e.sourceUserData}});
    return e;
  });
  const auto kind = posted.keyDown ? sim::KeyKind::down : sim::KeyKind::up;
  if (!sim::postKeyEvent(posted.key, kind, posted.flags, false, posted.sourceUserData)) return;
  if (!posted.keyDown || (posted.flags & modifierMask) != eventFlagMaskCommand) return;
  // Applications match Command shortcuts by the character the key types in the current layout.
  const auto receiver = withState([&](sim::DesktopState& s) -> std::optional<std::int32_t> {
    if (sim::characterTyped(s.scene.keyboardLayout, posted.key, posted.flags) != u'v') {
      return std::nullopt;
    }
    return s.scene.frontmostPid;
  });
  if (receiver) sim::commandVReceived(*receiver);
}

}  // namespace platform
