// Whether the window that has the keyboard focus belongs to a terminal emulator, by its
// WM_CLASS. Terminals keep Control+V for the program inside, so their paste is
// Control+Shift+V. Call on the thread that owns `connection`.
#pragma once

#include <string_view>

#include "platform/x11/connection.h"

namespace x11 {

// A known terminal's WM_CLASS instance or class name (case-insensitive).
bool isTerminalClass(std::string_view name);

bool focusedWindowIsTerminal(Connection& connection);

}  // namespace x11
