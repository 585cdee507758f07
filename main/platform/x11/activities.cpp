// Nothing throttles a background process's timers on an X11 desktop the way App Nap does, so an
// activity holds nothing: the token only marks that it was begun, and ending it changes nothing.
#include "platform/activities.h"

namespace platform {

class ActivityRef {};

ActivityToken beginActivity(ActivityOptions, std::string_view) {
  return ActivityToken(std::make_shared<ActivityRef>());
}

void endActivity(const ActivityToken&) {}

}  // namespace platform
