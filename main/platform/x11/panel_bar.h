// A panel (a dock-type window, the desktop's Dock) read from its X window, since its place needs
// no accessibility at all: its application element has one child, the bar, whose AXPosition and
// AXSize are the screen strip the panel reserves. Any thread, with that thread's connection.
#pragma once

#include <optional>
#include <string_view>

#include "platform/x11/atspi_element.h"

namespace x11 {

// The answer for a panel bar's attributes, and for AXChildren of an application that keeps a
// panel; nullopt for every other read, which the accessibility bus answers.
std::optional<platform::ax::Read> panelBarRead(const platform::ax::ElementRef& ref,
                                               std::string_view attribute);

}  // namespace x11
