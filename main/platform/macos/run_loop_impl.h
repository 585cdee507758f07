// What a RunLoop holds on the platform: its CFRunLoopRef, retained. Shared by the adapter files
// that add sources to run loops. Any thread.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <functional>
#include <memory>

#include "platform/macos/cf_ref.h"
#include "platform/run_loop.h"

namespace platform {

class RunLoopImpl {
 public:
  explicit RunLoopImpl(CFRunLoopRef loop) : loop_(macos::CfRef<CFRunLoopRef>::retain(loop)) {}

  static std::shared_ptr<RunLoop> make(CFRunLoopRef loop) {
    return std::make_shared<RunLoop>(RunLoop::Key{}, std::make_unique<RunLoopImpl>(loop));
  }
  static CFRunLoopRef of(const RunLoop& loop) { return loop.impl_->loop_.get(); }
  // A CFRunLoopTimer on `loop` in `mode`, first firing after `delay`, then every `interval`
  // (none when 0).
  static WorkItem addTimer(CFRunLoopRef loop, double delay, double interval, RunLoopMode mode,
                           std::function<void()> block);
  static WorkItem mainQueueAfter(double seconds, std::function<void()> block);

 private:
  macos::CfRef<CFRunLoopRef> loop_;
};

// The CF name of a seam mode.
inline CFRunLoopMode cfMode(RunLoopMode mode) {
  return mode == RunLoopMode::commonModes ? kCFRunLoopCommonModes : kCFRunLoopDefaultMode;
}

}  // namespace platform
