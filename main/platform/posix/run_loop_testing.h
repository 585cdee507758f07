// Test hooks of the POSIX run loops; not part of the seam, so only the desktops built on them and
// the tests that drive those include this.
#pragma once

#include <functional>
#include <memory>

namespace platform {
class RunLoop;
}

namespace posix::RunLoopTesting {

// A run loop that no thread owns yet; a test runs it on a thread of its own.
std::shared_ptr<platform::RunLoop> make();
// Runs the blocks already queued and the timers due now on the calling thread, in the mode the
// loop is in (the main loop's event-tracking mode while the desktop tracks). Returns how many
// ran. The manual clock drives the main loop with it.
int runPending(platform::RunLoop& loop);
// Uptime of the earliest timer that is not cancelled and may run in the loop's mode now;
// infinity when there is none.
double nextFireTime(const platform::RunLoop& loop);
// The main loop's mode: the event-tracking mode while true (a menu or a drag is tracking),
// else the default mode. Any thread; wakes the main loop.
void setMainTracking(bool tracking);
bool isMainTracking();
// Tests' hook, called on a loop's own thread as its run() begins, before it looks for work;
// nullptr removes it. Lets a test land a call between a thread's last check and its run().
void setBeforeRun(std::function<void()> hook);

}  // namespace posix::RunLoopTesting
