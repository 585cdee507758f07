#include "focus/manual_accessibility.h"

#include <mutex>
#include <set>

#include "focus/focus_context.h"
#include "platform/accessibility.h"

namespace ManualAccessibility {

namespace {

struct Asked {
  std::mutex lock;
  std::set<std::int32_t> pids;
};

Asked& asked() {
  static Asked instance;
  return instance;
}

}  // namespace

void enableOnce(std::int32_t pid) {
  {
    auto& state = asked();
    const std::lock_guard guard(state.lock);
    if (!state.pids.insert(pid).second) return;
  }
  const auto application = platform::ax::applicationElement(pid);
  platform::ax::setMessagingTimeout(application, FocusContext::kMessagingTimeout);
  platform::ax::setAttributeValue(application, "AXManualAccessibility", true);
}

}  // namespace ManualAccessibility
