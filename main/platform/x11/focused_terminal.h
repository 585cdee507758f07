// The window that has the keyboard focus, and whether it belongs to a terminal emulator, by its
// WM_CLASS. Terminals keep Control+V for the program inside and paste with a chord of their
// own, which differs between them. Call on the thread that owns `connection`.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string_view>

#include "platform/event_posting.h"
#include "platform/x11/connection.h"

namespace x11 {

// How a terminal as installed pastes: the key (a virtual key code), the modifiers it takes, and
// the selection it reads. Some enable their paste only once they have asked a new clipboard
// owner what it offers (TARGETS), and drop a chord that comes sooner.
struct TerminalPaste {
  platform::KeyCode key;
  platform::EventFlags flags;
  bool readsPrimary;
  bool asksTargetsFirst = false;
};

// A known terminal's WM_CLASS instance or class name (case-insensitive), and its paste.
bool isTerminalClass(std::string_view name);
std::optional<TerminalPaste> terminalPaste(std::string_view name);

struct FocusedWindow {
  ::Window window = None;                 // None when nothing has the focus, or PointerRoot
  std::optional<TerminalPaste> terminal;  // set for a known terminal
};
FocusedWindow focusedWindow(Connection& connection);

bool focusedWindowIsTerminal(Connection& connection);

}  // namespace x11
