#include "platform/sim/workspace_events.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/posix/url.h"
#include "platform/run_loop.h"
#include "platform/sim/desktop.h"

namespace platform::workspace {

void NotificationToken::remove() {
  if (!registration_) return;
  sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    std::erase_if(s.activationObservers, [&](const auto& entry) {
      const auto live = entry.lock();
      return !live || live == registration_;
    });
  });
  registration_.reset();
}

NotificationToken observeDidActivateApplication(
    std::function<void(const RunningApplication& application)> block) {
  auto registration = std::make_shared<NotificationRegistration>();
  registration->block = std::move(block);
  sim::Desktop::shared().withState(
      [&](sim::DesktopState& s) { s.activationObservers.push_back(registration); });
  return NotificationToken(std::move(registration));
}

bool openUrl(const Url& url) {
  // Opened means handed to the system: only a URL with a scheme names something to open.
  if (!posix::hasUrlScheme(url.string)) return false;
  sim::Desktop::shared().withState(
      [&](sim::DesktopState& s) { s.openedUrls.push_back(url.string); });
  return true;
}

}  // namespace platform::workspace

namespace sim {

void postDidActivateApplication(const platform::workspace::RunningApplication& application) {
  const auto registrations = Desktop::shared().withState([](DesktopState& s) {
    std::vector<std::weak_ptr<platform::workspace::NotificationRegistration>> live;
    std::erase_if(s.activationObservers, [](const auto& entry) { return entry.expired(); });
    live = s.activationObservers;
    return live;
  });
  for (const auto& weak : registrations) {
    platform::MainQueue::async([weak, application] {
      // A registration removed before the main queue got here hears nothing.
      if (const auto registration = weak.lock()) registration->block(application);
    });
  }
}

}  // namespace sim
