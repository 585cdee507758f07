#include "insertion/clipboard_activity.h"

#include <utility>

ClipboardActivity ClipboardActivity::begin() {
  return ClipboardActivity(platform::beginActivity(
      platform::activityUserInitiatedAllowingIdleSystemSleep | platform::activityLatencyCritical,
      "Complete user-requested clipboard delivery"));
}

ClipboardActivity::ClipboardActivity(ClipboardActivity&& other) noexcept
    : token_(std::exchange(other.token_, std::nullopt)) {}

ClipboardActivity& ClipboardActivity::operator=(ClipboardActivity&& other) noexcept {
  if (this != &other) {
    end();
    token_ = std::exchange(other.token_, std::nullopt);
  }
  return *this;
}

ClipboardActivity::~ClipboardActivity() { end(); }

void ClipboardActivity::end() {
  if (auto token = std::exchange(token_, std::nullopt)) platform::endActivity(*token);
}
