// Run loops on CFRunLoop, the main queue on GCD's main queue.
#include "platform/run_loop.h"

#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/macos/cf_ref.h"
#include "platform/macos/run_loop_impl.h"

namespace platform {

// `timer` is set before the work is handed out and never changes, so any thread may read it.
struct WorkItem::State {
  std::atomic<bool> cancelled{false};
  macos::CfRef<CFRunLoopTimerRef> timer;  // empty for main-queue work
};

void WorkItem::cancel() const {
  if (!state_) return;
  state_->cancelled.store(true);
  if (state_->timer) CFRunLoopTimerInvalidate(state_->timer.get());
}

bool WorkItem::isCancelled() const { return state_ && state_->cancelled.load(); }

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    invalidate();
    item_ = std::exchange(other.item_, WorkItem{});
  }
  return *this;
}

Timer::~Timer() { invalidate(); }

void Timer::invalidate() {
  item_.cancel();
  item_ = WorkItem{};
}

bool Timer::isValid() const {
  const auto& state = item_.state_;
  return state && !state->cancelled.load() && state->timer &&
         CFRunLoopTimerIsValid(state->timer.get());
}

namespace {

// The call-back's share of a source. CF keeps its own copy of the pointer through the
// context's retain and release, so a handle dropped on another thread never frees it under a
// running call-back.
struct DescriptorCallout {
  std::atomic<bool> invalid{false};
  std::function<void()> onReadable;
};
using CalloutRef = std::shared_ptr<DescriptorCallout>;

// CFFileDescriptorContext's retain and release take and give a mutable pointer, unlike the
// run loop source's and the Mach port's contexts.
void* retainCallout(void* info) {
  return std::make_unique<CalloutRef>(*static_cast<const CalloutRef*>(info)).release();
}

void releaseCallout(void* info) {
  const std::unique_ptr<const CalloutRef> owned(static_cast<const CalloutRef*>(info));
}

void descriptorReadable(CFFileDescriptorRef descriptor, CFOptionFlags, void* info) {
  const CalloutRef callout = *static_cast<const CalloutRef*>(info);
  if (callout->invalid.load()) return;
  callout->onReadable();
  // The read call-back is one-shot: enabled again for the next bytes unless it was removed.
  if (!callout->invalid.load()) {
    CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
  }
}

}  // namespace

// `callout` and the CF objects are set before the handle is handed out and never change.
struct DescriptorSource::State {
  CalloutRef callout;
  macos::CfRef<CFFileDescriptorRef> descriptor;
  macos::CfRef<CFRunLoopSourceRef> source;
};

DescriptorSource& DescriptorSource::operator=(DescriptorSource&& other) noexcept {
  if (this != &other) {
    invalidate();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

DescriptorSource::~DescriptorSource() { invalidate(); }

void DescriptorSource::invalidate() {
  if (!state_) return;
  state_->callout->invalid.store(true);
  if (state_->source) CFRunLoopSourceInvalidate(state_->source.get());
  if (state_->descriptor) CFFileDescriptorInvalidate(state_->descriptor.get());
  state_.reset();
}

bool DescriptorSource::isValid() const { return state_ && !state_->callout->invalid.load(); }

// The handler holds the state weakly (the state holds the timer, the timer its handler), and
// runs the block when no handle is left: dropping the handle does not cancel the work.
WorkItem RunLoopImpl::addTimer(CFRunLoopRef loop, double delay, double interval, RunLoopMode mode,
                               std::function<void()> block) {
  auto state = std::make_shared<WorkItem::State>();
  const std::weak_ptr<WorkItem::State> weakState = state;
  state->timer = macos::CfRef<CFRunLoopTimerRef>::adopt(CFRunLoopTimerCreateWithHandler(
      kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + (delay > 0 ? delay : 0), interval, 0, 0,
      ^(CFRunLoopTimerRef) {
        const auto live = weakState.lock();
        if (live && live->cancelled.load()) return;
        block();
      }));
  if (state->timer) CFRunLoopAddTimer(loop, state->timer.get(), cfMode(mode));
  return WorkItem(std::move(state));
}

// What a DispatchWorkItem does for dispatch_after: the block checks, when its time comes,
// whether it was cancelled.
WorkItem RunLoopImpl::mainQueueAfter(double seconds, std::function<void()> block) {
  auto state = std::make_shared<WorkItem::State>();
  const auto nanoseconds = static_cast<std::int64_t>((seconds > 0 ? seconds : 0) * NSEC_PER_SEC);
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, nanoseconds), dispatch_get_main_queue(), ^{
    if (!state->cancelled.load()) block();
  });
  return WorkItem(std::move(state));
}

RunLoop::RunLoop(Key, std::unique_ptr<RunLoopImpl> impl) : impl_(std::move(impl)) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
  static const auto loop = RunLoopImpl::make(CFRunLoopGetMain());
  return *loop;
}

std::shared_ptr<RunLoop> RunLoop::current() {
  const CFRunLoopRef own = CFRunLoopGetCurrent();
  if (own == CFRunLoopGetMain()) return {std::shared_ptr<RunLoop>{}, &main()};
  thread_local const auto loop = RunLoopImpl::make(own);
  return loop;
}

void RunLoop::run() { CFRunLoopRun(); }

void RunLoop::stop() { CFRunLoopStop(RunLoopImpl::of(*this)); }

void RunLoop::perform(RunLoopMode mode, std::function<void()> block) {
  CFRunLoopPerformBlock(RunLoopImpl::of(*this), cfMode(mode), ^{
    block();
  });
}

void RunLoop::wakeUp() { CFRunLoopWakeUp(RunLoopImpl::of(*this)); }

WorkItem RunLoop::after(double seconds, RunLoopMode mode, std::function<void()> block) {
  return RunLoopImpl::addTimer(RunLoopImpl::of(*this), seconds, 0, mode, std::move(block));
}

Timer RunLoop::every(double interval, RunLoopMode mode, std::function<void()> block) {
  // A zero interval would make a one-shot timer; the seam's timer repeats.
  const double period = interval > 0 ? interval : 1e-3;
  return Timer(
      RunLoopImpl::addTimer(RunLoopImpl::of(*this), period, period, mode, std::move(block)));
}

// Never closes the descriptor on invalidation: standard input belongs to the host's pipe.
DescriptorSource RunLoop::watchReadable(int descriptor, RunLoopMode mode,
                                        std::function<void()> onReadable) {
  auto state = std::make_shared<DescriptorSource::State>();
  state->callout = std::make_shared<DescriptorCallout>();
  state->callout->onReadable = std::move(onReadable);
  CFFileDescriptorContext context{0, &state->callout, retainCallout, releaseCallout, nullptr};
  state->descriptor = macos::CfRef<CFFileDescriptorRef>::adopt(
      CFFileDescriptorCreate(kCFAllocatorDefault, descriptor, false, descriptorReadable, &context));
  if (state->descriptor) {
    state->source = macos::CfRef<CFRunLoopSourceRef>::adopt(
        CFFileDescriptorCreateRunLoopSource(kCFAllocatorDefault, state->descriptor.get(), 0));
    CFFileDescriptorEnableCallBacks(state->descriptor.get(), kCFFileDescriptorReadCallBack);
  }
  if (state->source) CFRunLoopAddSource(RunLoopImpl::of(*this), state->source.get(), cfMode(mode));
  return DescriptorSource(std::move(state));
}

namespace MainQueue {

void async(std::function<void()> block) {
  dispatch_async(dispatch_get_main_queue(), ^{
    block();
  });
}

WorkItem after(double seconds, std::function<void()> block) {
  return RunLoopImpl::mainQueueAfter(seconds, std::move(block));
}

}  // namespace MainQueue

}  // namespace platform
