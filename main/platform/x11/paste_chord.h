// The paste the helper posts as Command+V, as the focused window takes it: Control+V in most
// applications, a terminal's own chord in a terminal (see focused_terminal.h). Call on the
// thread that owns `connection`.
#pragma once

#include <X11/Xlib.h>

#include <optional>

#include "platform/event_posting.h"
#include "platform/x11/connection.h"

namespace x11 {

struct PasteChord {
  platform::KeyCode key;       // a virtual key code
  platform::EventFlags flags;  // the modifiers to press with it
  ::Window focus;              // the window the chord goes to; None when unknown
};

// For Command+V alone: the focused window's paste chord, after the helper's clipboard content is
// offered on PRIMARY when that chord reads PRIMARY. nullopt for any other key.
std::optional<PasteChord> preparePaste(Connection& connection, platform::KeyCode key,
                                       platform::EventFlags flags);

// The chord's key-down went out as request `serial` on the poster's connection.
// On the main thread `serial` is the main connection's; elsewhere it is not used.
void pastePosted(const PasteChord& chord, unsigned long serial);

}  // namespace x11
