#include "platform/x11/frozen_key_watchdog.h"

#include <utility>

namespace x11 {

FrozenKeyWatchdog::FrozenKeyWatchdog(std::chrono::milliseconds delay)
    : delay_(delay), thread_([this](const std::stop_token& stop) { run(stop); }) {}

FrozenKeyWatchdog::~FrozenKeyWatchdog() {
  thread_.request_stop();
  changed_.notify_all();
}

void FrozenKeyWatchdog::arm(::Display* display, ::Time time) {
  {
    const std::lock_guard lock(mutex_);
    frozen_ = Frozen{display, time, std::chrono::steady_clock::now() + delay_};
    replayed_ = false;
  }
  changed_.notify_all();
}

bool FrozenKeyWatchdog::disarm() {
  const std::lock_guard lock(mutex_);
  frozen_.reset();
  return std::exchange(replayed_, false);
}

void FrozenKeyWatchdog::run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!frozen_) {
      changed_.wait(lock, stop, [&] { return frozen_.has_value(); });
      continue;
    }
    const auto deadline = frozen_->deadline;
    if (changed_.wait_until(lock, stop, deadline,
                            [&] { return !frozen_ || frozen_->deadline != deadline; })) {
      continue;
    }
    if (stop.stop_requested() || !frozen_) continue;
    // Under the lock, so disarm() cannot return (and the display close) while this answers.
    XAllowEvents(frozen_->display, ReplayKeyboard, frozen_->time);
    XFlush(frozen_->display);
    frozen_.reset();
    replayed_ = true;
  }
}

}  // namespace x11
