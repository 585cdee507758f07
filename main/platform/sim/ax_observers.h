// The simulated accessibility observers: what an AXObserverRef holds, and the notifications the
// applications send when focus moves. Any thread; not to be called while holding the desktop
// state.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "platform/sim/desktop.h"

namespace platform::ax {

class ObserverRef {
 public:
  ObserverRef(std::int32_t pid, Observer::Callback callback)
      : pid(pid), callback(std::move(callback)) {}

  const std::int32_t pid;
  const Observer::Callback callback;
  // Read and written only while holding the desktop state.
  std::vector<std::pair<Element, std::string>> registrations;
  RunLoop* loop = nullptr;  // where the source was added; callbacks run there
};

}  // namespace platform::ax

namespace sim {

// Focus moved from `before` to `after` (either may be null). The application that takes the
// focus (or loses it, when focus goes nowhere) sends "AXFocusedUIElementChanged" to the
// observers registered on its application element, and "AXFocusedWindowChanged" too when the
// focused element's window changed. A hung application sends nothing.
void postFocusNotifications(const std::shared_ptr<Element>& before,
                            const std::shared_ptr<Element>& after);

// The "axObservers" of the "state" answer; called while holding the state.
nlohmann::json axObserversToJson(const DesktopState& state);

}  // namespace sim
