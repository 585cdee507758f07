// The accessibility bus's focus events, followed on a thread of their own from the first call
// on: which element last took the focus, and a handler told of each focus and window change.
// Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/x11/dbus_call.h"

namespace x11::atspi {

// Starts following the events, once; later calls do nothing. Without a bus it tries again on the
// next call.
void followEvents();

// The element that last took the focus and has not given it up since, if any event said so.
std::optional<dbus::ObjectRef> lastFocused();

// Called on the event thread with the object an event is about and its notification
// ("AXFocusedUIElementChanged" or "AXFocusedWindowChanged"). Set once, before followEvents().
using EventHandler = std::function<void(const dbus::ObjectRef& object, std::string_view)>;
void setEventHandler(EventHandler handler);

}  // namespace x11::atspi
