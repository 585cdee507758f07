// Without App Nap there is nothing to keep the timer from: a repeating timer of the main loop in
// its common modes, which is where the main queue's blocks run.
#include "platform/strict_timer.h"

#include <utility>

#include "platform/run_loop.h"

namespace platform {

struct StrictTimer::State {
  Timer timer;
};

StrictTimer StrictTimer::onMainQueue(double interval, std::function<void()> block) {
  auto state = std::make_shared<State>();
  state->timer = RunLoop::main().every(interval, RunLoopMode::commonModes, std::move(block));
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

void StrictTimer::invalidate() {
  if (state_) state_->timer.invalidate();
  state_.reset();
}

bool StrictTimer::isValid() const { return state_ && state_->timer.isValid(); }

}  // namespace platform
