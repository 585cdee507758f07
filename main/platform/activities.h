// Process activities (NSProcessInfo beginActivityWithOptions:reason: / endActivity:) that keep
// the system from throttling timed work. Any thread. A token names one activity; ending it twice
// is harmless.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

// NSActivityOptions.
using ActivityOptions = std::uint64_t;
inline constexpr ActivityOptions activityIdleSystemSleepDisabled = 1ULL << 20;
inline constexpr ActivityOptions activityUserInitiated =
    0x00FFFFFFULL | activityIdleSystemSleepDisabled;
inline constexpr ActivityOptions activityUserInitiatedAllowingIdleSystemSleep =
    activityUserInitiated & ~activityIdleSystemSleepDisabled;
inline constexpr ActivityOptions activityLatencyCritical = 0xFF00000000ULL;

class ActivityRef;  // the implementation's activity object

class ActivityToken {
 public:
  explicit ActivityToken(std::shared_ptr<ActivityRef> ref) : ref_(std::move(ref)) {}
  const std::shared_ptr<ActivityRef>& ref() const { return ref_; }

 private:
  std::shared_ptr<ActivityRef> ref_;
};

ActivityToken beginActivity(ActivityOptions options, std::string_view reason);
void endActivity(const ActivityToken& token);

}  // namespace platform
