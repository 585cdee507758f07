// What the accessibility bus cannot answer and the desktop can, implemented once per Linux
// desktop (x11/): a panel's bar, read from its window since its place needs no accessibility,
// and whose window is top-most at a point, which needs the desktop's stacking of windows. Any
// thread, with that thread's own connection to the desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_element.h"

namespace atspi::desktop {

// The answer for a panel bar's attributes, and for AXChildren of an application that keeps a
// panel: its bar, whose AXPosition and AXSize are the screen strip the panel reserves. nullopt
// for every other read, which the accessibility bus answers.
std::optional<platform::ax::Read> panelBarRead(const platform::ax::ElementRef& ref,
                                               std::string_view attribute);

// The process of the top-most application window under a point of the screen; nullopt when
// there is none or it cannot be known.
std::optional<std::int32_t> pidAtPoint(double x, double y);

}  // namespace atspi::desktop
