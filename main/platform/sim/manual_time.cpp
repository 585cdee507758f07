#include "platform/sim/manual_time.h"

#include "platform/posix/run_loop_testing.h"
#include "platform/posix/time_source.h"
#include "platform/run_loop.h"

namespace sim::ManualTime {

using posix::RunLoopTesting::nextFireTime;
namespace TimeSource = posix::TimeSource;

void enable(double start) { TimeSource::enableManual(start); }

void disable() { TimeSource::disableManual(); }

bool isEnabled() { return TimeSource::isManual(); }

void runPending() { posix::RunLoopTesting::runPending(platform::RunLoop::main()); }

void elapse(double seconds) { TimeSource::moveBy(seconds); }

void advance(double seconds) {
  auto& loop = platform::RunLoop::main();
  const double target = TimeSource::manualNow() + seconds;
  posix::RunLoopTesting::runPending(loop);
  for (;;) {
    const double next = nextFireTime(loop);
    if (next > target + 1e-9) break;
    if (next > TimeSource::manualNow()) TimeSource::setManual(next);
    posix::RunLoopTesting::runPending(loop);
  }
  TimeSource::setManual(target);
  posix::RunLoopTesting::runPending(loop);
}

}  // namespace sim::ManualTime
