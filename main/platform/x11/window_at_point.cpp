// The desktop's answer to which application is top-most at a point: the client windows as the
// window manager stacks them, with their frames.
#include "platform/atspi/desktop.h"
#include "platform/x11/desktop_windows.h"
#include "platform/x11/thread_connection.h"

namespace atspi::desktop {

std::optional<std::int32_t> pidAtPoint(double x, double y) {
  auto* connection = x11::threadConnection();
  if (connection == nullptr) return std::nullopt;
  const auto windows = x11::clientWindows(*connection, true);
  for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
    if (!x11::isViewable(*connection, *window)) continue;
    const auto bounds = x11::frameBounds(*connection, *window);
    if (bounds && x >= bounds->x && y >= bounds->y && x < bounds->x + bounds->width &&
        y < bounds->y + bounds->height) {
      return x11::windowPid(*connection, *window);
    }
  }
  return std::nullopt;
}

}  // namespace atspi::desktop
