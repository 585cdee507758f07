// Stand-in addition to <time.h>: the system's own header, plus the Darwin clock the clock
// adapter reads. From Apple's clock_gettime(3) manual page: clock_gettime_nsec_np returns the
// clock's value in nanoseconds; CLOCK_UPTIME_RAW increments monotonically and does not
// increment while the system is asleep (mach_absolute_time's clock, in nanoseconds). Only used
// on Linux by the check.
#pragma once

#include_next <time.h>

#include <stdint.h>

#ifndef CLOCK_UPTIME_RAW
#define CLOCK_UPTIME_RAW 8
#endif

extern "C" uint64_t clock_gettime_nsec_np(clockid_t clock_id);
