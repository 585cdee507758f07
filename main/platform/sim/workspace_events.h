// The simulated workspace's notifications and URL opening: activation observers as the helper
// registers them, and their delivery when the frontmost application changes.
// Any thread; not to be called while holding the desktop state.
#pragma once

#include <functional>

#include "platform/workspace.h"

namespace platform::workspace {

struct NotificationRegistration {
  std::function<void(const RunningApplication&)> block;
};

}  // namespace platform::workspace

namespace sim {

// Posts the activation notification of `application` to every registered block, each run
// later on the main queue.
void postDidActivateApplication(const platform::workspace::RunningApplication& application);

}  // namespace sim
