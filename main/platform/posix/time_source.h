// Where the POSIX clock reads its time: the monotonic clock, or a manual clock that only the
// simulated desktop's tests move. Any thread.
#pragma once

namespace posix::TimeSource {

// From now on, uptime reads `start` until the manual clock is moved or turned off.
void enableManual(double start);
void disableManual();
bool isManual();
double manualNow();
// Sets the manual clock; `moveBy` adds to it atomically. Both wake every run loop.
void setManual(double value);
void moveBy(double seconds);

}  // namespace posix::TimeSource
