// NSProcessInfo activities. The documentation does not say what a second endActivity: of the
// same object does, so each activity is ended at most once here.
#include "platform/activities.h"

#include <atomic>

#import <Foundation/Foundation.h>

#include "platform/macos/ns_string.h"

namespace platform {

class ActivityRef {
 public:
  explicit ActivityRef(id<NSObject> object) : activity(object) {}
  id<NSObject> const activity;
  std::atomic<bool> ended{false};
};

ActivityToken beginActivity(ActivityOptions options, std::string_view reason) {
  NSString* text = macos::nsString(reason);
  id<NSObject> activity =
      [NSProcessInfo.processInfo beginActivityWithOptions:options reason:text != nil ? text : @""];
  return ActivityToken(std::make_shared<ActivityRef>(activity));
}

void endActivity(const ActivityToken& token) {
  const auto& ref = token.ref();
  if (!ref || ref->ended.exchange(true)) return;
  [NSProcessInfo.processInfo endActivity:ref->activity];
}

}  // namespace platform
