// Manual time for in-process tests: the clock stands still until advance(), which runs the
// main run loop's blocks and timers in due order on the calling thread (the test's main thread).
#pragma once

namespace sim::ManualTime {

void enable(double start = 1000.0);
void disable();
bool isEnabled();
// Moves the clock forward by `seconds`, firing each main-loop timer at its own due time.
void advance(double seconds);
// Runs what is due on the main loop now without moving the clock.
void runPending();
// Moves the clock alone, running nothing: what a thread blocked for `seconds` sees. Any thread.
void elapse(double seconds);

}  // namespace sim::ManualTime
