#include "platform/clock.h"

#include <atomic>
#include <chrono>

#include "platform/run_loop.h"
#include "platform/sim/manual_time.h"
#include "platform/sim/run_loop_registry.h"
#include "platform/sim/run_loop_testing.h"

namespace {

std::atomic<bool> manualEnabled{false};
std::atomic<double> manualNow{0.0};

double monotonicUptime() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

void setManual(double value) {
  manualNow.store(value);
  sim::RunLoopRegistry::shared().wakeAll();
}

}  // namespace

namespace platform::Clock {
double uptime() { return manualEnabled.load() ? manualNow.load() : monotonicUptime(); }
}  // namespace platform::Clock

namespace sim::ManualTime {

void enable(double start) {
  manualNow.store(start);
  manualEnabled.store(true);
}

void disable() {
  manualEnabled.store(false);
  RunLoopRegistry::shared().wakeAll();
}

bool isEnabled() { return manualEnabled.load(); }

void runPending() { RunLoopTesting::runPending(platform::RunLoop::main()); }

void elapse(double seconds) {
  double now = manualNow.load();
  while (!manualNow.compare_exchange_weak(now, now + seconds)) {
  }
  RunLoopRegistry::shared().wakeAll();
}

void advance(double seconds) {
  auto& loop = platform::RunLoop::main();
  const double target = manualNow.load() + seconds;
  RunLoopTesting::runPending(loop);
  for (;;) {
    const double next = RunLoopTesting::nextFireTime(loop);
    if (next > target + 1e-9) break;
    if (next > manualNow.load()) setManual(next);
    RunLoopTesting::runPending(loop);
  }
  setManual(target);
  RunLoopTesting::runPending(loop);
}

}  // namespace sim::ManualTime
