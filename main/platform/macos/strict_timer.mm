// The main queue's strict timer: a dispatch timer source made with DISPATCH_TIMER_STRICT and no
// leeway. Apple's page of DISPATCH_TIMER_STRICT promises a best effort to keep to the leeway even
// below the system's default; that lower limit is what a napping process has raised.
#include "platform/strict_timer.h"

#include <dispatch/dispatch.h>

#include <cstdint>
#include <utility>

namespace platform {

// `source` is set before the handle is handed out and never changes; ARC retains it.
struct StrictTimer::State {
  dispatch_source_t source = nil;
};

StrictTimer StrictTimer::onMainQueue(double interval, std::function<void()> block) {
  const auto nanoseconds =
      static_cast<std::int64_t>((interval > 0 ? interval : 1e-3) * NSEC_PER_SEC);
  dispatch_source_t source = dispatch_source_create(
      DISPATCH_SOURCE_TYPE_TIMER, 0, DISPATCH_TIMER_STRICT, dispatch_get_main_queue());
  if (source == nil) return StrictTimer();
  dispatch_source_set_timer(source, dispatch_time(DISPATCH_TIME_NOW, nanoseconds),
                            static_cast<std::uint64_t>(nanoseconds), 0);
  dispatch_source_set_event_handler(source, ^{
    block();
  });
  dispatch_activate(source);
  auto state = std::make_shared<State>();
  state->source = source;
  return StrictTimer(std::move(state));
}

StrictTimer& StrictTimer::operator=(StrictTimer&& other) noexcept {
  if (this != &other) {
    invalidate();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

StrictTimer::~StrictTimer() { invalidate(); }

// On the main queue, where the handler runs, no handler starts after the cancel.
void StrictTimer::invalidate() {
  if (state_ && state_->source != nil) dispatch_source_cancel(state_->source);
  state_.reset();
}

bool StrictTimer::isValid() const {
  return state_ && state_->source != nil && dispatch_source_testcancel(state_->source) == 0;
}

}  // namespace platform
