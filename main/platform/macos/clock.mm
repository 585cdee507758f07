// The uptime clock. Apple's Thread Safety Summary lists NSProcessInfo among the classes to use
// from one thread at a time, and the clock is read from any thread; this clock may be, and
// counts the same thing as its systemUptime: time awake since the system started.
#include "platform/clock.h"

#include <time.h>

namespace platform::Clock {

double uptime() { return static_cast<double>(clock_gettime_nsec_np(CLOCK_UPTIME_RAW)) / 1e9; }

}  // namespace platform::Clock
