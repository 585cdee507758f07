#include "platform/activities.h"

#include "platform/sim/activity_model.h"
#include "platform/sim/desktop.h"

namespace platform {

ActivityToken beginActivity(ActivityOptions options, std::string_view reason) {
  return sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    const auto id = s.activities.nextId++;
    s.activities.held[id] = {options, std::string(reason)};
    return ActivityToken(std::make_shared<ActivityRef>(id));
  });
}

void endActivity(const ActivityToken& token) {
  if (!token.ref()) return;
  sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    if (s.activities.held.erase(token.ref()->id) == 0) ++s.activities.redundantEnds;
  });
}

}  // namespace platform
