// The pointer in root coordinates: the top-left origin and y downward the seam expects.
#include "platform/pointer.h"

#include "platform/x11/thread_connection.h"

namespace platform::pointer {

std::optional<Location> locationOfEmptyEvent() {
  auto* connection = x11::threadConnection();
  if (connection == nullptr) return std::nullopt;
  x11::ErrorTrap trap(connection->display());
  ::Window root = None, child = None;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int mask = 0;
  // False only when the pointer is on another screen of the display: still root coordinates.
  XQueryPointer(connection->display(), connection->root(), &root, &child, &rootX, &rootY, &windowX,
                &windowY, &mask);
  if (trap.check() != Success) return std::nullopt;
  return Location{static_cast<double>(rootX), static_cast<double>(rootY)};
}

}  // namespace platform::pointer
