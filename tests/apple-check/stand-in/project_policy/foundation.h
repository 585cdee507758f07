// Not Apple's declarations: this project's policy on Foundation, enforced when the macOS sources
// are compiled against the stand-in. Apple declares systemUptime on NSProcessInfo as an
// ordinary property; here it is declared unavailable, so that reading it fails the check.
//
// Why: the seam's clock is read from any thread at once (the tap threads, the pasteboard's
// call-backs, the main thread), and Apple's Thread Safety Summary lists NSProcessInfo among
// the classes to use from one thread at a time. clock_gettime_nsec_np(CLOCK_UPTIME_RAW) counts
// the same time and may be called from any thread (see main/platform/macos/clock.mm).
#pragma once

@interface NSProcessInfo (ProjectPolicy)
@property(readonly) NSTimeInterval systemUptime __attribute__((unavailable(
    "project policy: the clock is read from any thread at once; NSProcessInfo is one thread at "
    "a time, so read clock_gettime_nsec_np(CLOCK_UPTIME_RAW) instead")));
@end
