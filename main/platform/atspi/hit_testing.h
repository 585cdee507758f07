// The element under a point of the screen: the top-most application window there (as the desktop
// stacks them, desktop.h), then its deepest object under the point. Any thread; nothing is kept
// between calls.
#pragma once

#include "platform/accessibility.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/atspi_element.h"

namespace atspi {

// Under the point in the application of `root` (an application element), or in whichever
// application is top-most there (the system-wide element).
platform::ax::Read elementAtPosition(const platform::ax::ElementRef& root, float x, float y,
                                     Deadline deadline);

}  // namespace atspi
