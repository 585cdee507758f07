#include "platform/clock.h"

#include <atomic>
#include <chrono>

#include "platform/posix/run_loop_registry.h"
#include "platform/posix/time_source.h"

namespace {

std::atomic<bool> manualEnabled{false};
std::atomic<double> manualValue{0.0};

double monotonicUptime() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

}  // namespace

namespace platform::Clock {
double uptime() { return manualEnabled.load() ? manualValue.load() : monotonicUptime(); }
}  // namespace platform::Clock

namespace posix::TimeSource {

void enableManual(double start) {
  manualValue.store(start);
  manualEnabled.store(true);
}

void disableManual() {
  manualEnabled.store(false);
  RunLoopRegistry::shared().wakeAll();
}

bool isManual() { return manualEnabled.load(); }

double manualNow() { return manualValue.load(); }

void setManual(double value) {
  manualValue.store(value);
  RunLoopRegistry::shared().wakeAll();
}

void moveBy(double seconds) {
  double now = manualValue.load();
  while (!manualValue.compare_exchange_weak(now, now + seconds)) {
  }
  RunLoopRegistry::shared().wakeAll();
}

}  // namespace posix::TimeSource
