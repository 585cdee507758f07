// A repeating timer on the main queue that the system keeps to its interval: no leeway, and no
// deferral or coalescing while the process naps (a dispatch timer source made with
// DISPATCH_TIMER_STRICT). For checks that must not wait for a throttled timer.
// Create, invalidate and destroy it on the main thread; its block runs on the main thread, in the
// main loop's common modes, so also while a menu is tracking.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class StrictTimer {
 public:
  StrictTimer() = default;
  // First fires `interval` seconds from now, then every `interval` after that.
  static StrictTimer onMainQueue(double interval, std::function<void()> block);

  StrictTimer(StrictTimer&&) noexcept = default;
  StrictTimer& operator=(StrictTimer&& other) noexcept;
  StrictTimer(const StrictTimer&) = delete;
  StrictTimer& operator=(const StrictTimer&) = delete;
  ~StrictTimer();  // invalidates

  // dispatch_source_cancel: no block starts once it returns; also from inside the block.
  void invalidate();
  bool isValid() const;

 private:
  struct State;
  explicit StrictTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace platform
