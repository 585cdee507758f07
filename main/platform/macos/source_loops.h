// The run loops a C call-back's source was added to. A call-back may be running on one of them
// while another thread drops the last handle, so what the call-back reads through its context
// pointer must outlive that call: it is released by a block performed on each of those loops,
// which runs only after the call-out in progress there. Any thread.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/macos/cf_ref.h"

namespace platform::macos {

class SourceLoops {
 public:
  // Remembers `loop` (retained), once.
  void add(CFRunLoopRef loop) {
    const std::lock_guard guard(mutex_);
    for (const auto& known : loops_) {
      if (known.get() == loop) return;
    }
    loops_.push_back(CfRef<CFRunLoopRef>::retain(loop));
  }

  // Call this after the source is invalidated, so no new call-out starts. The last block to run,
  // or to be discarded with its loop, releases `context`; without loops it goes at once.
  void releaseAfterCallOuts(std::shared_ptr<const void> context) {
    const std::lock_guard guard(mutex_);
    for (const auto& loop : loops_) {
      CFRunLoopPerformBlock(loop.get(), kCFRunLoopCommonModes, ^{
        (void)context;
      });
      CFRunLoopWakeUp(loop.get());
    }
  }

 private:
  std::mutex mutex_;
  std::vector<CfRef<CFRunLoopRef>> loops_;
};

}  // namespace platform::macos
