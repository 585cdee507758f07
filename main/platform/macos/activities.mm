// NSProcessInfo activities. The documentation does not say what a second endActivity: of the
// same object does, so each activity is ended at most once here. Apple's Thread Safety Summary
// lists NSProcessInfo among the classes to use from one thread at a time, and activities begin
// and end on different threads, so the calls are made one at a time.
#include "platform/activities.h"

#include <atomic>
#include <mutex>

#import <Foundation/Foundation.h>

#include "platform/macos/ns_string.h"

namespace platform {

static_assert(activityIdleSystemSleepDisabled == NSActivityIdleSystemSleepDisabled);
static_assert(activityUserInitiated == NSActivityUserInitiated);
static_assert(activityUserInitiatedAllowingIdleSystemSleep ==
              NSActivityUserInitiatedAllowingIdleSystemSleep);
static_assert(activityLatencyCritical == NSActivityLatencyCritical);

class ActivityRef {
 public:
  explicit ActivityRef(id<NSObject> object) : activity(object) {}
  id<NSObject> const activity;
  std::atomic<bool> ended{false};
};

namespace {

std::mutex& processInfoCalls() {
  static std::mutex calls;
  return calls;
}

}  // namespace

ActivityToken beginActivity(ActivityOptions options, std::string_view reason) {
  NSString* text = macos::nsString(reason);
  id<NSObject> activity;
  {
    const std::lock_guard lock(processInfoCalls());
    activity = [NSProcessInfo.processInfo beginActivityWithOptions:options
                                                            reason:text != nil ? text : @""];
  }
  return ActivityToken(std::make_shared<ActivityRef>(activity));
}

void endActivity(const ActivityToken& token) {
  const auto& ref = token.ref();
  if (!ref || ref->ended.exchange(true)) return;
  const std::lock_guard lock(processInfoCalls());
  [NSProcessInfo.processInfo endActivity:ref->activity];
}

}  // namespace platform
