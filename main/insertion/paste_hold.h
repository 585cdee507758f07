// PasteHold: keeps work that would message the paste's target application away from it while
// that application waits for the pasted data. Its main thread is then blocked in the pasteboard
// read, which the helper's own main run loop serves, so an accessibility call into it from the
// main thread would stall for the whole messaging time-out with the read queued behind it.
// Main thread only.
#pragma once

#include <functional>

namespace PasteHold {

// Runs `work` now, or, while a paste waits to be read or earlier work is held, once the paste
// has been read or given up. Held work runs in the order it came.
void whenTargetAnswers(std::function<void()> work);
// Runs `work` now, or after the work held so far, without waiting for the paste itself.
void afterHeldWork(std::function<void()> work);
// A delivery settled: runs held work until a paste waits again.
void release();

}  // namespace PasteHold
