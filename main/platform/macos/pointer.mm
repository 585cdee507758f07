// The pointer location as an empty event reports it.
#include "platform/pointer.h"

#include <ApplicationServices/ApplicationServices.h>

#include "platform/macos/cf_ref.h"

namespace platform::pointer {

std::optional<Location> locationOfEmptyEvent() {
  const auto event = macos::CfRef<CGEventRef>::adopt(CGEventCreate(nullptr));
  if (!event) return std::nullopt;
  const CGPoint point = CGEventGetLocation(event.get());
  return Location{point.x, point.y};
}

}  // namespace platform::pointer
