// System uptime in seconds, the time base of every delay and timestamp.
// Safe from any thread.
#pragma once

namespace platform::Clock {
double uptime();
}  // namespace platform::Clock
