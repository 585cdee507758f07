#include "platform/run_loop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "platform/sim/manual_time.h"
#include "platform/sim/run_loop_registry.h"
#include "platform/sim/spin.h"

namespace platform {

// Delays are sums of doubles: a timer a rounding error away from now counts as due.
constexpr double kDueSlack = 1e-9;

struct WorkItem::State {
  std::atomic<bool> cancelled{false};
};

void WorkItem::cancel() const {
  if (state_) state_->cancelled.store(true);
}

bool WorkItem::isCancelled() const { return state_ && state_->cancelled.load(); }

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    invalidate();
    item_ = std::move(other.item_);
    other.item_ = WorkItem{};
  }
  return *this;
}

Timer::~Timer() { invalidate(); }

void Timer::invalidate() {
  item_.cancel();
  item_ = WorkItem{};
}

bool Timer::isValid() const { return item_.state_ && !item_.isCancelled(); }

class RunLoopImpl {
 public:
  struct Entry {
    double interval = 0;  // 0: fires once
    std::shared_ptr<WorkItem::State> state;
    std::shared_ptr<std::function<void()>> block;
  };
  using Key = std::pair<double, std::uint64_t>;

  RunLoopImpl() { sim::RunLoopRegistry::shared().add(this); }
  ~RunLoopImpl() { sim::RunLoopRegistry::shared().remove(this); }

  void wake() {
    { const std::lock_guard lock(mutex); }
    cv.notify_all();
  }

  // Takes the next runnable thing under the lock; empty when nothing is ready.
  std::function<void()> takeReady(std::unique_lock<std::mutex>& lock) {
    (void)lock;
    if (!blocks.empty()) {
      auto block = std::move(blocks.front());
      blocks.pop_front();
      lastWasBlock = true;
      return block;
    }
    lastWasBlock = false;
    const double now = Clock::uptime();
    while (!timers.empty() && timers.begin()->first.first <= now + kDueSlack) {
      auto node = timers.extract(timers.begin());
      Entry entry = std::move(node.mapped());
      if (entry.state->cancelled.load()) continue;
      if (entry.interval > 0) {
        double next = node.key().first + entry.interval;
        if (next <= now) next = now + entry.interval;
        timers.emplace(Key{next, sequence++}, entry);
      } else {
        entry.state->cancelled.store(true);  // a one-shot item counts as done
      }
      return [block = entry.block] { (*block)(); };
    }
    return {};
  }

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> blocks;
  std::map<Key, Entry> timers;
  std::atomic<std::uint64_t> posted{0};  // moves on every post, so a spinning loop sees work
  std::uint64_t sequence = 0;
  bool stopRequested = false;
  bool lastWasBlock = false;
  int runDepth = 0;
};

RunLoop::RunLoop() : impl_(std::make_unique<RunLoopImpl>()) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
  static RunLoop loop;
  return loop;
}

std::shared_ptr<RunLoop> RunLoop::current() {
  thread_local const auto loop = std::make_shared<RunLoop>();
  return loop;
}

void RunLoop::run() {
  std::unique_lock lock(impl_->mutex);
  ++impl_->runDepth;
  for (;;) {
    if (impl_->stopRequested) {
      impl_->stopRequested = false;
      break;
    }
    if (auto ready = impl_->takeReady(lock)) {
      lock.unlock();
      ready();
      ready = nullptr;
      lock.lock();
      continue;
    }
    // Spin only behind posted work (a command, a reply): after a timer tick the loop is
    // most likely idle, and spinning there would cost idle CPU.
    if (impl_->lastWasBlock) {
      impl_->lastWasBlock = false;
      const std::uint64_t seen = impl_->posted.load();
      lock.unlock();
      const bool more = sim::spinUntilChanged(impl_->posted, seen);
      lock.lock();
      if (more || impl_->posted.load() != seen) continue;
    }
    double next = std::numeric_limits<double>::infinity();
    for (const auto& [key, entry] : impl_->timers) {
      if (!entry.state->cancelled.load()) {
        next = key.first;
        break;
      }
    }
    if (next == std::numeric_limits<double>::infinity() || sim::ManualTime::isEnabled()) {
      impl_->cv.wait(lock);
    } else {
      const double wait = next - Clock::uptime();
      impl_->cv.wait_for(lock, std::chrono::duration<double>(wait > 0 ? wait : 0));
    }
  }
  --impl_->runDepth;
}

void RunLoop::stop() {
  {
    const std::lock_guard lock(impl_->mutex);
    impl_->stopRequested = true;
    ++impl_->posted;
  }
  impl_->cv.notify_all();
}

void RunLoop::perform(std::function<void()> block) {
  {
    const std::lock_guard lock(impl_->mutex);
    impl_->blocks.push_back(std::move(block));
    ++impl_->posted;
  }
  impl_->cv.notify_all();
}

void RunLoop::wakeUp() { impl_->wake(); }

WorkItem RunLoop::after(double seconds, std::function<void()> block) {
  auto state = std::make_shared<WorkItem::State>();
  {
    const std::lock_guard lock(impl_->mutex);
    const double fire = Clock::uptime() + (seconds > 0 ? seconds : 0);
    impl_->timers.emplace(
        RunLoopImpl::Key{fire, impl_->sequence++},
        RunLoopImpl::Entry{0, state, std::make_shared<std::function<void()>>(std::move(block))});
    ++impl_->posted;
  }
  impl_->cv.notify_all();
  return WorkItem(state);
}

Timer RunLoop::every(double interval, std::function<void()> block) {
  auto state = std::make_shared<WorkItem::State>();
  {
    const std::lock_guard lock(impl_->mutex);
    const double fire = Clock::uptime() + interval;
    impl_->timers.emplace(RunLoopImpl::Key{fire, impl_->sequence++},
                          RunLoopImpl::Entry{interval > 0 ? interval : 1e-3, state,
                                             std::make_shared<std::function<void()>>(std::move(block))});
    ++impl_->posted;
  }
  impl_->cv.notify_all();
  return Timer(WorkItem(state));
}

int RunLoop::runPending() {
  int count = 0;
  std::unique_lock lock(impl_->mutex);
  while (auto ready = impl_->takeReady(lock)) {
    lock.unlock();
    ready();
    ready = nullptr;
    ++count;
    lock.lock();
  }
  return count;
}

double RunLoop::nextFireTime() const {
  const std::lock_guard lock(impl_->mutex);
  for (const auto& [key, entry] : impl_->timers) {
    if (!entry.state->cancelled.load()) return key.first;
  }
  return std::numeric_limits<double>::infinity();
}

namespace MainQueue {
void async(std::function<void()> block) { RunLoop::main().perform(std::move(block)); }
WorkItem after(double seconds, std::function<void()> block) {
  return RunLoop::main().after(seconds, std::move(block));
}
}  // namespace MainQueue

}  // namespace platform

namespace sim {

RunLoopRegistry& RunLoopRegistry::shared() {
  // Never destroyed: a detached thread's run loop may unregister while the process exits.
  union Holder {
    Holder() : registry() {}
    ~Holder() {}
    RunLoopRegistry registry;
  };
  static Holder holder;
  return holder.registry;
}

void RunLoopRegistry::add(platform::RunLoopImpl* loop) {
  const std::lock_guard lock(mutex_);
  loops_.insert(loop);
}

void RunLoopRegistry::remove(platform::RunLoopImpl* loop) {
  const std::lock_guard lock(mutex_);
  loops_.erase(loop);
}

void RunLoopRegistry::wakeAll() {
  const std::lock_guard lock(mutex_);
  for (auto* loop : loops_) loop->wake();
}

}  // namespace sim
