#include "focus/host_pointer_monitor.h"

#include <utility>

#include "focus/host_input_focus_observer.h"
#include "platform/accessibility.h"
#include "platform/thread.h"

using platform::EventType;

namespace {

constexpr double watchdogInterval = 2.0;

}  // namespace

HostPointerMonitor& HostPointerMonitor::shared() { return *sharedInstance(); }

const std::shared_ptr<HostPointerMonitor>& HostPointerMonitor::sharedInstance() {
  // Kept alive past exit: a tap thread may still be running when the process ends.
  union Holder {
    Holder()
        : monitor(create([](platform::EventLocation location) {
            HostInputFocusObserver::shared().hostPointerDown({location.x, location.y});
          })) {}
    ~Holder() {}
    std::shared_ptr<HostPointerMonitor> monitor;
  };
  static Holder holder;
  return holder.monitor;
}

std::shared_ptr<HostPointerMonitor> HostPointerMonitor::create(PointerDown onPointerDown) {
  return std::make_shared<HostPointerMonitor>(Private{}, std::move(onPointerDown));
}

HostPointerMonitor::HostPointerMonitor(Private, PointerDown onPointerDown)
    : onPointerDown_(std::move(onPointerDown)) {}

bool HostPointerMonitor::isRunning() const {
  const std::lock_guard guard(lock_);
  return eventTap_.has_value();
}

int HostPointerMonitor::liveThreads() const {
  const std::lock_guard guard(lock_);
  return liveThreads_;
}

bool HostPointerMonitor::isSettled() const {
  if (!wantsRunning_) return liveThreads_ == 0;
  return liveThreads_ == 1 && thread_ && eventTap_ && registered_ == *thread_;
}

bool HostPointerMonitor::waitUntilSettled(std::chrono::milliseconds cap) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, cap, [&] { return isSettled(); });
}

bool HostPointerMonitor::isWanted(Generation generation) const {
  return wantsRunning_ && thread_ == generation;
}

void HostPointerMonitor::start() {
  if (!platform::ax::isProcessTrusted()) {
    stop();
    return;
  }
  Generation generation = 0;
  {
    const std::lock_guard guard(lock_);
    if (wantsRunning_) return;
    wantsRunning_ = true;
    generation = ++lastGeneration_;
    thread_ = generation;
    ++liveThreads_;
  }
  changed_.notify_all();
  auto watchdog = platform::RunLoop::main().every(
      watchdogInterval, platform::RunLoopMode::defaultMode, [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) self->watchdogTick();
      });
  {
    // Kept only while this start still stands; otherwise the handle's end stops the timer.
    const std::lock_guard guard(lock_);
    if (isWanted(generation)) watchdog_ = std::move(watchdog);
  }
  spawnTapThread(generation);
}

void HostPointerMonitor::spawnTapThread(Generation generation) {
  platform::Thread::detachNew(
      KESTRIO_LABEL_PREFIX ".helper.pointertap", platform::QualityOfService::userInteractive,
      [weakSelf = weak_from_this(), generation] { tapThreadBody(weakSelf, generation); });
}

void HostPointerMonitor::tapThreadBody(const std::weak_ptr<HostPointerMonitor>& weakSelf,
                                       Generation generation) {
  if (const auto self = weakSelf.lock()) self->runTapThread(generation);
}

void HostPointerMonitor::runTapThread(Generation generation) {
  const auto loop = platform::RunLoop::current();
  bool registered = false;
  {
    const std::lock_guard guard(lock_);
    // A stop, or a stop and a newer start, before this thread got going: nothing to install.
    if (isWanted(generation)) {
      // What an older thread registered is torn down by that thread, from its own copies.
      eventTap_.reset();
      runLoopSource_.reset();
      tapRunLoop_ = loop;
      registered_ = generation;
      registered = true;
    }
  }
  if (registered) {
    const auto tap = platform::EventTap::create(
        platform::TapLocation::session, platform::TapPlacement::tailAppend,
        platform::TapOptions::listenOnly, kMouseDownMask,
        [weakSelf = weak_from_this()](EventType type, const platform::Event& event) {
          if (const auto self = weakSelf.lock()) self->handle(type, event);
          return platform::TapResult::pass;
        });
    if (!tap) {
      const std::lock_guard guard(lock_);
      if (thread_ == generation) {  // the next start tries again
        wantsRunning_ = false;
        watchdog_.invalidate();
      }
    } else {
      const auto source = tap->createRunLoopSource();
      source.addTo(loop);
      tap->enable(true);
      bool run = false;
      {
        const std::lock_guard guard(lock_);
        if (registered_ == generation) {
          eventTap_ = tap;
          runLoopSource_ = source;
        }
        // A stop after the registration has scheduled the end of this loop; one before it
        // finds the thread unwanted here.
        run = isWanted(generation) && registered_ == generation;
      }
      changed_.notify_all();
      if (run) loop->run();
      teardownTap(generation);
      // This thread's own tap, whether or not the fields still held it.
      tap->enable(false);
      tap->invalidate();
      source.removeFrom(loop);
    }
  }
  {
    const std::lock_guard guard(lock_);
    if (registered_ == generation) {
      tapRunLoop_.reset();
      registered_ = 0;
    }
    if (thread_ == generation) thread_.reset();
    --liveThreads_;
  }
  changed_.notify_all();
}

void HostPointerMonitor::handle(EventType type, const platform::Event& event) {
  switch (type) {
    case EventType::leftMouseDown:
    case EventType::rightMouseDown:
    case EventType::otherMouseDown:
      onPointerDown_(event.location());
      return;
    case EventType::tapDisabledByTimeout:
    case EventType::tapDisabledByUserInput: {
      std::optional<platform::EventTap> tap;
      {
        const std::lock_guard guard(lock_);
        tap = eventTap_;
      }
      if (tap) tap->enable(true);
      return;
    }
    default:
      return;
  }
}

void HostPointerMonitor::stop() {
  std::shared_ptr<platform::RunLoop> loop;
  Generation generation = 0;
  {
    const std::lock_guard guard(lock_);
    wantsRunning_ = false;
    watchdog_.invalidate();
    loop = tapRunLoop_;
    generation = registered_;
  }
  changed_.notify_all();
  if (loop) endTapThread(loop, generation);
}

void HostPointerMonitor::endTapThread(const std::shared_ptr<platform::RunLoop>& loop,
                                      Generation generation) {
  loop->perform(platform::RunLoopMode::commonModes, [weakSelf = weak_from_this(), generation] {
    if (const auto self = weakSelf.lock()) self->teardownTap(generation);
    // The block runs on the tap thread, inside the loop it ends.
    platform::RunLoop::current()->stop();
  });
  loop->wakeUp();
}

// An invalidated port cannot be enabled again, so the thread goes the way of a stop and a new
// one starts, as a quick stop and start would; nothing of this reaches the host. On the
// platform the old thread's loop has usually returned already (the port took the loop's only
// source with it) and that thread has ended while still wanted.
void HostPointerMonitor::watchdogTick() {
  std::optional<platform::EventTap> tap;
  bool ended = false;
  {
    const std::lock_guard guard(lock_);
    if (!wantsRunning_) return;
    ended = !thread_;
    tap = eventTap_;
  }
  if (!ended && (!tap || tap->isValid())) return;
  std::shared_ptr<platform::RunLoop> loop;
  Generation old = 0;
  Generation generation = 0;
  {
    const std::lock_guard guard(lock_);
    if (!wantsRunning_) return;  // a stop came in between
    loop = tapRunLoop_;
    old = registered_;
    generation = ++lastGeneration_;
    thread_ = generation;
    ++liveThreads_;
  }
  changed_.notify_all();
  if (loop) endTapThread(loop, old);
  spawnTapThread(generation);
}

void HostPointerMonitor::teardownTap(Generation generation) {
  std::optional<platform::EventTap> tap;
  std::optional<platform::EventTapSource> source;
  std::shared_ptr<platform::RunLoop> loop;
  {
    const std::lock_guard guard(lock_);
    if (registered_ != generation) return;
    tap = std::exchange(eventTap_, std::nullopt);
    source = std::exchange(runLoopSource_, std::nullopt);
    loop = tapRunLoop_;
  }
  if (tap) {
    tap->enable(false);
    tap->invalidate();
  }
  if (source && loop) source->removeFrom(loop);
}
