// The accessibility bus's focus events, followed on a thread of their own from the first call
// on: which element last took the focus, and a handler told of each focus and window change.
// Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/atspi/dbus_call.h"

namespace atspi {

// Starts following the events, once; later calls do nothing. Without a bus it tries again on the
// next call.
void followEvents();

// The element that last took the focus and has not given it up since, if any event said so.
std::optional<dbus::ObjectRef> lastFocused();

// Called on the event thread with the object an event is about and its notification
// ("AXFocusedUIElementChanged" or "AXFocusedWindowChanged"). Set once, before followEvents().
using EventHandler = std::function<void(const dbus::ObjectRef& object, std::string_view)>;
void setEventHandler(EventHandler handler);

// Finds the focused object of the application behind a bus name, with as long as it needs.
using FocusSearch = std::function<std::optional<dbus::ObjectRef>(const std::string& busName)>;
void setFocusSearch(FocusSearch search);
// An application whose focus could not be found within a read's time-out (GTK 4's trees are
// large), or whose announced focus does not answer yet (a GTK 4 application just started): the
// event thread searches it between events, again every half second for twenty seconds; what it
// finds counts as announced unless an event came meanwhile, and the handler hears of it.
void searchFocusLater(const std::string& busName);

}  // namespace atspi
