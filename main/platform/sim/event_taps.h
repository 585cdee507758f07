// The simulated window server's event taps: the registry in DesktopState, delivery of events
// through the taps on their run loop threads, and the disable notifications.
// Any thread; none of these may be called while holding the desktop state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_taps.h"
#include "platform/posix/event_record.h"

namespace sim {
struct DesktopState;
struct EventTapSettings;
}  // namespace sim

namespace sim {

// One tap as the window server knows it. Set at creation; `enabled`, `invalidated` and `loop`
// are read and written only while holding the desktop state.
struct TapRecord {
  std::uint64_t sequence = 0;
  platform::TapLocation location = platform::TapLocation::session;
  platform::TapPlacement placement = platform::TapPlacement::headInsert;
  platform::TapOptions options = platform::TapOptions::listenOnly;
  platform::EventMask mask = 0;
  platform::EventTap::Callback callback;
  bool enabled = true;
  bool invalidated = false;
  std::weak_ptr<platform::RunLoop> loop;  // where the source was added; callbacks run there
  // What the tap was last told it may drop; the simulated tap can drop anything, so it only
  // keeps the list for tests to read.
  std::vector<std::vector<std::int64_t>> swallowableBindings;
};

// Passes an event through the taps in placement order (each callback on its own tap's run
// loop thread, waited for up to the time-out). Returns false when an active tap dropped it, or
// held it: without trust, the taps get no events and an enabled active tap holds every event of
// its mask (the system's time-out that ends this comes only from disableTaps).
bool postThroughTaps(const platform::EventRecord& event);

// A key event: through the taps, then to the frontmost application, which records it in
// receivedKeys. The user's keyboard leaves `sourceUserData` 0; a posted event carries its
// poster's mark. A typed key carries its characters in `text` (received as "text"). Returns
// whether the application received it.
enum class KeyKind { down, up, flags };
bool postKeyEvent(std::int64_t code, KeyKind kind, platform::EventFlags flags, bool autorepeat,
                  std::int64_t sourceUserData = 0, const std::u16string* text = nullptr);

// A press and then a release of a mouse button at a global point (top-left origin), each through
// the taps. The pointer moves there; keyboard focus stays where it is.
enum class MouseButton { left, right, other };
void postClick(double x, double y, MouseButton button);

// Disables every enabled tap, as the system does on a time-out or on user input. Unless
// silent, each tap's callback gets the notification, and this returns once they have run.
void disableTaps(platform::EventType notification, bool silent);

// Invalidates the live taps at `location` (every live tap when absent), as the system may do
// to a tap's port: no notification, the tap stays off for good, and "state" no longer lists
// it. Returns how many were invalidated.
int invalidateTaps(std::optional<platform::TapLocation> location);

struct TapInfo {
  platform::TapLocation location;
  platform::TapPlacement placement;
  platform::TapOptions options;
  platform::EventMask mask;
  bool enabled;
  std::vector<std::vector<std::int64_t>> swallowableBindings;
};
std::vector<TapInfo> tapInfos();
// Waits until `predicate` holds for the desktop's taps (checked while holding the state, at
// each change of a tap) or `cap` has passed; returns whether it held.
bool waitForTaps(const std::function<bool(const DesktopState&)>& predicate,
                 std::chrono::milliseconds cap);

// The "taps" of the "state" answer; called while holding the state.
nlohmann::json tapsToJson(const DesktopState& state);
// The "eventTaps" object of a description or of "set", over `base`; throws on bad input.
EventTapSettings eventTapSettingsFromJson(const nlohmann::json& value, EventTapSettings base);

}  // namespace sim
