#include "platform/event_posting.h"

#include "platform/sim/desktop.h"
#include "platform/sim/simulated_paste.h"
#include "platform/sim/synthetic_input.h"

namespace platform {

namespace {
constexpr KeyCode keyCodeV = 9;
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

// Goes straight to the frontmost application: the simulated session has no taps to pass yet.
void postEvent(EventPostLocation location, const KeyboardEvent& event) {
  const auto pasteTarget = withState([&](sim::DesktopState& s) -> std::optional<std::int32_t> {
    const auto& e = *event.ref();
    nlohmann::json filter = nullptr;
    if (e.source && e.source->suppressionFilter) filter = e.source->suppressionFilter.value();
    const char* kind = e.keyDown ? "down" : "up";
    s.syntheticInput.posted.push_back({{"location", static_cast<std::uint32_t>(location)},
                                       {"code", e.key},
                                       {"kind", kind},
                                       {"flags", e.flags},
                                       {"suppressionFilter", filter}});
    if (!s.scene.frontmostPid) return std::nullopt;
    const auto pid = *s.scene.frontmostPid;
    s.receivedKeys[pid].push_back({{"code", e.key}, {"kind", kind}, {"flags", e.flags}});
    const bool commandV =
        e.keyDown && e.key == keyCodeV && (e.flags & modifierMask) == eventFlagMaskCommand;
    return commandV ? std::optional(pid) : std::nullopt;
  });
  if (pasteTarget) sim::commandVReceived(*pasteTarget);
}

}  // namespace platform
