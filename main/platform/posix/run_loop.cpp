#include "platform/run_loop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/clock.h"
#include "platform/posix/run_loop_registry.h"
#include "platform/posix/run_loop_testing.h"
#include "platform/posix/time_source.h"
#include "platform/thread.h"

namespace {

// Delays are sums of doubles: a timer a rounding error away from now counts as due.
constexpr double kDueSlack = 1e-9;

// Ready work run in a row before the loop looks at its descriptors again, so a steady stream
// of blocks cannot starve a source.
constexpr int kItemsBetweenSourceChecks = 32;

// Readiness reports taken from one wait.
constexpr std::size_t kEventsPerWait = 16;

// The main loop's event tracking (a menu open, a drag), set by the desktop.
std::atomic<bool> mainTracking{false};

std::mutex beforeRunMutex;
std::function<void()> beforeRun;  // guarded by beforeRunMutex

void callBeforeRun() {
  std::function<void()> hook;
  {
    const std::lock_guard lock(beforeRunMutex);
    hook = beforeRun;
  }
  if (hook) hook();
}

}  // namespace

namespace platform {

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

struct DescriptorSource::State {
  std::atomic<bool> invalid{false};
  // As on the platform, where the read call-back stays off until it returns: a loop run inside
  // the call-back (a nested runPending) does not call it again.
  std::atomic<bool> inCallBack{false};
};

DescriptorSource& DescriptorSource::operator=(DescriptorSource&& other) noexcept {
  if (this != &other) {
    invalidate();
    state_ = std::move(other.state_);
  }
  return *this;
}

DescriptorSource::~DescriptorSource() { invalidate(); }

// The loop drops the entry the next time it gathers its descriptors.
void DescriptorSource::invalidate() {
  if (state_) state_->invalid.store(true);
  state_.reset();
}

bool DescriptorSource::isValid() const { return state_ && !state_->invalid.load(); }

class RunLoopImpl {
 public:
  struct Block {
    RunLoopMode mode;
    std::function<void()> body;
  };
  struct Entry {
    double interval = 0;  // 0: fires once
    RunLoopMode mode = RunLoopMode::defaultMode;
    std::shared_ptr<WorkItem::State> state;
    std::shared_ptr<std::function<void()>> block;
  };
  struct Source {
    int descriptor = -1;
    RunLoopMode mode = RunLoopMode::defaultMode;
    std::shared_ptr<DescriptorSource::State> state;
    std::shared_ptr<std::function<void()>> onReadable;
  };
  using Key = std::pair<double, std::uint64_t>;

  // An epoll set holding the wake-up descriptor, a timer descriptor for the next timer and
  // the watched sources. The set is made anew whenever the watched sources change, which is
  // rare, so that a descriptor number closed and reused by another file is never left
  // registered for the old one. The timer descriptor is set only when the next fire time
  // changes, not at every wait. Loop thread only.
  class Readiness {
   public:
    static constexpr double kNoWait = -std::numeric_limits<double>::infinity();
    static constexpr double kForever = std::numeric_limits<double>::infinity();

    Readiness() = default;
    Readiness(const Readiness&) = delete;
    Readiness& operator=(const Readiness&) = delete;
    ~Readiness() {
      reset();
      if (timer_ >= 0) ::close(timer_);
    }

    // Waits until a descriptor of `wake` and `watched` is readable or the steady clock reaches
    // `until` (kNoWait: only looks; kForever: no time limit); returns the ready descriptors.
    std::span<const epoll_event> wait(int wake, const std::vector<Source>& watched, double until) {
      watch(wake, watched);
      if (until != kNoWait && until != kForever && until != armedAt_) arm(until);
      const auto room = events_.size() - std::min(alwaysReady_.size(), events_.size() - 1);
      const int ready = ::epoll_wait(fd_, events_.data(), static_cast<int>(room),
                                     until == kNoWait || !alwaysReady_.empty() ? 0 : -1);
      std::size_t count = ready > 0 ? static_cast<std::size_t>(ready) : 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (events_[i].data.fd != timer_) continue;
        std::uint64_t expirations = 0;
        (void)!::read(timer_, &expirations, sizeof expirations);
        armedAt_ = kForever;  // a one-shot timer descriptor is disarmed once it fires
        events_[i] = events_[--count];
        break;
      }
      for (const int descriptor : alwaysReady_) {
        if (count == events_.size()) break;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = descriptor;
        events_[count++] = event;
      }
      return {events_.data(), count};
    }

   private:
    void watch(int wake, const std::vector<Source>& watched) {
      const auto sameSource = [](const Source& source, const DescriptorSource::State* state) {
        return source.state.get() == state;
      };
      if (fd_ >= 0 && std::equal(watched.begin(), watched.end(), registered_.begin(),
                                 registered_.end(), sameSource)) {
        return;
      }
      reset();
      if (timer_ < 0) timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
      fd_ = ::epoll_create1(EPOLL_CLOEXEC);
      add(wake);
      add(timer_);
      for (const auto& source : watched) add(source.descriptor);
      for (const auto& source : watched) registered_.push_back(source.state.get());
    }

    // The steady clock is CLOCK_MONOTONIC; a time already past fires at once.
    void arm(double until) {
      itimerspec when{};
      const double seconds = std::max(until, 1e-9);
      when.it_value.tv_sec = static_cast<std::time_t>(seconds);
      when.it_value.tv_nsec =
          static_cast<long>((seconds - static_cast<double>(when.it_value.tv_sec)) * 1e9);
      if (::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr) == 0) armedAt_ = until;
    }

    void add(int descriptor) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = descriptor;
      // A descriptor watched by two sources is registered once (EEXIST) and serves both. A
      // regular file or /dev/null cannot be watched (EPERM) and is always readable, as poll()
      // says of it: a helper reading its commands from a file must see them and its end.
      if (::epoll_ctl(fd_, EPOLL_CTL_ADD, descriptor, &event) != 0 && errno == EPERM &&
          std::find(alwaysReady_.begin(), alwaysReady_.end(), descriptor) == alwaysReady_.end()) {
        alwaysReady_.push_back(descriptor);
      }
    }
    void reset() {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      registered_.clear();
      alwaysReady_.clear();
    }

    int fd_ = -1;
    int timer_ = -1;
    double armedAt_ = kForever;
    std::vector<const DescriptorSource::State*> registered_;
    std::vector<int> alwaysReady_;  // watched descriptors that epoll refuses
    std::array<epoll_event, kEventsPerWait> events_{};
  };

  // The eventfd that interrupts a readiness wait; made with the loop's first source.
  class WakeDescriptor {
   public:
    WakeDescriptor() = default;
    WakeDescriptor(const WakeDescriptor&) = delete;
    WakeDescriptor& operator=(const WakeDescriptor&) = delete;
    ~WakeDescriptor() {
      if (fd_ >= 0) ::close(fd_);
    }
    int get() {
      if (fd_ < 0) fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      return fd_;
    }
    void signal() const {
      const std::uint64_t one = 1;
      if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
    }
    void drain() const {
      std::uint64_t count = 0;
      if (fd_ >= 0) (void)!::read(fd_, &count, sizeof count);
    }

   private:
    int fd_ = -1;
  };

  explicit RunLoopImpl(bool isMain) : isMain(isMain) { posix::RunLoopRegistry::shared().add(this); }
  ~RunLoopImpl() { posix::RunLoopRegistry::shared().remove(this); }

  static std::shared_ptr<RunLoop> make(bool isMain) {
    return std::make_shared<RunLoop>(RunLoop::Key{}, std::make_unique<RunLoopImpl>(isMain));
  }
  static RunLoopImpl& of(const RunLoop& loop) { return *loop.impl_; }
  static WorkItem itemOf(std::shared_ptr<WorkItem::State> state) {
    return WorkItem(std::move(state));
  }
  static Timer timerOf(WorkItem item) { return Timer(std::move(item)); }

  void wake() {
    {
      const std::lock_guard lock(mutex);
      interruptWait();
    }
    cv.notify_all();
  }

  // Under the lock: a loop blocked in its readiness wait does not see the condition variable.
  void interruptWait() const {
    if (polling) wakeDescriptor.signal();
  }

  // Under the lock: the valid sources that may run in the loop's mode now; drops invalid ones.
  std::vector<Source> watchedNow() {
    std::erase_if(sources, [](const Source& source) { return source.state->invalid.load(); });
    std::vector<Source> watched;
    for (const auto& source : sources) {
      if (runsNow(source.mode) && !source.state->inCallBack.load()) watched.push_back(source);
    }
    return watched;
  }

  // Waits, without the lock, until a watched descriptor is readable, the loop is woken or the
  // steady clock reaches `until` (Readiness::kNoWait, kForever); returns the readable sources.
  std::vector<Source> waitReadable(std::unique_lock<std::mutex>& lock, std::vector<Source> watched,
                                   double until) {
    const int wake = wakeDescriptor.get();
    polling = true;
    lock.unlock();
    const auto ready = readiness.wait(wake, watched, until);
    lock.lock();
    polling = false;
    std::vector<Source> readable;
    for (const auto& event : ready) {
      if (event.data.fd == wake) {
        wakeDescriptor.drain();
        continue;
      }
      // End of file and errors count as readable: the owner finds out by reading.
      for (const auto& source : watched) {
        if (source.descriptor == event.data.fd) readable.push_back(source);
      }
    }
    return readable;
  }

  // Runs each source's call-back once, without the lock; a call-back may invalidate a source
  // whose turn has not come yet.
  static int runReadable(std::unique_lock<std::mutex>& lock, const std::vector<Source>& readable) {
    int count = 0;
    lock.unlock();
    for (const auto& source : readable) {
      if (source.state->invalid.load()) continue;
      source.state->inCallBack.store(true);
      (*source.onReadable)();
      source.state->inCallBack.store(false);
      ++count;
    }
    lock.lock();
    return count;
  }

  // Whether work added in `mode` may run in the mode the loop is in now.
  bool runsNow(RunLoopMode mode) const {
    return mode == RunLoopMode::commonModes || !isMain || !mainTracking.load();
  }

  // Takes the next runnable thing under the lock; empty when nothing is ready in this mode.
  std::function<void()> takeReady(std::unique_lock<std::mutex>& lock) {
    (void)lock;
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
      if (!runsNow(it->mode)) continue;
      auto body = std::move(it->body);
      blocks.erase(it);
      return body;
    }
    const double now = Clock::uptime();
    for (auto it = timers.begin(); it != timers.end() && it->first.first <= now + kDueSlack;) {
      if (it->second.state->cancelled.load()) {
        it = timers.erase(it);
        continue;
      }
      if (!runsNow(it->second.mode)) {
        ++it;
        continue;
      }
      auto node = timers.extract(it);
      Entry entry = std::move(node.mapped());
      if (entry.interval > 0) {
        // The schedule stays on its grid: missed firings are dropped, not shifted to now.
        double next = node.key().first + entry.interval;
        if (next <= now + kDueSlack) {
          next += std::floor((now - next) / entry.interval) * entry.interval;
          while (next <= now + kDueSlack) next += entry.interval;
        }
        timers.emplace(Key{next, sequence++}, entry);
      } else {
        entry.state->cancelled.store(true);  // a one-shot item counts as done
      }
      return [block = entry.block] { (*block)(); };
    }
    return {};
  }

  double nextFireTime() const {
    for (const auto& [key, entry] : timers) {
      if (!entry.state->cancelled.load() && runsNow(entry.mode)) return key.first;
    }
    return std::numeric_limits<double>::infinity();
  }

  void post(std::function<void(RunLoopImpl&)> add) {
    {
      const std::lock_guard lock(mutex);
      add(*this);
      interruptWait();
    }
    cv.notify_all();
  }

  const bool isMain;
  mutable std::mutex mutex;
  std::condition_variable cv;
  std::deque<Block> blocks;
  std::map<Key, Entry> timers;
  std::vector<Source> sources;
  WakeDescriptor wakeDescriptor;
  bool polling = false;  // in the readiness wait, so a wake-up must signal wakeDescriptor
  Readiness readiness;
  std::uint64_t sequence = 0;
  bool stopRequested = false;
  int runDepth = 0;
};

RunLoop::RunLoop(Key, std::unique_ptr<RunLoopImpl> impl) : impl_(std::move(impl)) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
  static const auto loop = RunLoopImpl::make(true);
  return *loop;
}

std::shared_ptr<RunLoop> RunLoop::current() {
  if (Thread::isMainThread()) return {std::shared_ptr<RunLoop>{}, &main()};
  thread_local const auto loop = RunLoopImpl::make(false);
  return loop;
}

void RunLoop::run() {
  callBeforeRun();
  std::unique_lock lock(impl_->mutex);
  ++impl_->runDepth;
  int sinceSources = 0;
  for (;;) {
    if (impl_->stopRequested) {
      impl_->stopRequested = false;
      break;
    }
    const bool sourcesDue = sinceSources >= kItemsBetweenSourceChecks;
    if (!sourcesDue) {
      if (auto ready = impl_->takeReady(lock)) {
        lock.unlock();
        ready();
        ready = nullptr;
        lock.lock();
        ++sinceSources;
        continue;
      }
    }
    sinceSources = 0;
    const double next = impl_->nextFireTime();
    const bool forever =
        next == std::numeric_limits<double>::infinity() || posix::TimeSource::isManual();
    const double wait = forever ? -1 : std::max(0.0, next - Clock::uptime());
    auto watched = impl_->watchedNow();
    if (!watched.empty()) {
      const double until = sourcesDue ? RunLoopImpl::Readiness::kNoWait
                           : forever  ? RunLoopImpl::Readiness::kForever
                                      : next;
      auto readable = impl_->waitReadable(lock, std::move(watched), until);
      RunLoopImpl::runReadable(lock, readable);
    } else if (sourcesDue) {
      continue;
    } else if (forever) {
      impl_->cv.wait(lock);
    } else {
      impl_->cv.wait_for(lock, std::chrono::duration<double>(wait));
    }
  }
  --impl_->runDepth;
}

void RunLoop::stop() {
  {
    const std::lock_guard lock(impl_->mutex);
    // As on the platform: a loop that is not running has nothing to stop, and keeps no note.
    if (impl_->runDepth == 0) return;
    impl_->stopRequested = true;
    impl_->interruptWait();
  }
  impl_->cv.notify_all();
}

void RunLoop::perform(RunLoopMode mode, std::function<void()> block) {
  impl_->post([&](RunLoopImpl& impl) { impl.blocks.push_back({mode, std::move(block)}); });
}

void RunLoop::wakeUp() { impl_->wake(); }

WorkItem RunLoop::after(double seconds, RunLoopMode mode, std::function<void()> block) {
  auto state = std::make_shared<WorkItem::State>();
  impl_->post([&](RunLoopImpl& impl) {
    const double fire = Clock::uptime() + (seconds > 0 ? seconds : 0);
    impl.timers.emplace(
        RunLoopImpl::Key{fire, impl.sequence++},
        RunLoopImpl::Entry{0, mode, state,
                           std::make_shared<std::function<void()>>(std::move(block))});
  });
  return WorkItem(state);
}

Timer RunLoop::every(double interval, RunLoopMode mode, std::function<void()> block) {
  auto state = std::make_shared<WorkItem::State>();
  impl_->post([&](RunLoopImpl& impl) {
    const double fire = Clock::uptime() + interval;
    impl.timers.emplace(
        RunLoopImpl::Key{fire, impl.sequence++},
        RunLoopImpl::Entry{interval > 0 ? interval : 1e-3, mode, state,
                           std::make_shared<std::function<void()>>(std::move(block))});
  });
  return Timer(WorkItem(state));
}

DescriptorSource RunLoop::watchReadable(int descriptor, RunLoopMode mode,
                                        std::function<void()> onReadable) {
  auto state = std::make_shared<DescriptorSource::State>();
  impl_->post([&](RunLoopImpl& impl) {
    (void)impl.wakeDescriptor.get();
    impl.sources.push_back(
        {descriptor, mode, state, std::make_shared<std::function<void()>>(std::move(onReadable))});
  });
  return DescriptorSource(state);
}

namespace MainQueue {
void async(std::function<void()> block) {
  RunLoop::main().perform(RunLoopMode::commonModes, std::move(block));
}
WorkItem after(double seconds, std::function<void()> block) {
  return RunLoop::main().after(seconds, RunLoopMode::commonModes, std::move(block));
}
}  // namespace MainQueue

}  // namespace platform

namespace posix {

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

namespace RunLoopTesting {

std::shared_ptr<platform::RunLoop> make() { return platform::RunLoopImpl::make(false); }

int runPending(platform::RunLoop& loop) {
  auto& impl = platform::RunLoopImpl::of(loop);
  int count = 0;
  std::unique_lock lock(impl.mutex);
  for (;;) {
    if (auto ready = impl.takeReady(lock)) {
      lock.unlock();
      ready();
      ready = nullptr;
      ++count;
      lock.lock();
      continue;
    }
    auto watched = impl.watchedNow();
    if (watched.empty()) break;
    const auto readable =
        impl.waitReadable(lock, std::move(watched), platform::RunLoopImpl::Readiness::kNoWait);
    const int ran = platform::RunLoopImpl::runReadable(lock, readable);
    if (ran == 0) break;
    count += ran;
  }
  return count;
}

double nextFireTime(const platform::RunLoop& loop) {
  const auto& impl = platform::RunLoopImpl::of(loop);
  const std::lock_guard lock(impl.mutex);
  return impl.nextFireTime();
}

void setMainTracking(bool tracking) {
  mainTracking.store(tracking);
  platform::RunLoopImpl::of(platform::RunLoop::main()).wake();
}

bool isMainTracking() { return mainTracking.load(); }

void setBeforeRun(std::function<void()> hook) {
  const std::lock_guard lock(beforeRunMutex);
  beforeRun = std::move(hook);
}

}  // namespace RunLoopTesting

}  // namespace posix
