#include "platform/pointer.h"

#include "platform/sim/desktop.h"

namespace platform::pointer {

std::optional<Location> locationOfEmptyEvent() {
  return sim::Desktop::shared().withState([](sim::DesktopState& s) -> std::optional<Location> {
    if (s.emptyEventFails) return std::nullopt;
    return Location{s.scene.pointer.x, s.scene.pointer.y};
  });
}

}  // namespace platform::pointer
