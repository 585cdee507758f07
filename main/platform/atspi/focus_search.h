// The focused element of an application: the one the last focus event named, else a search of
// its tree within the caller's deadline. Any thread, the event thread's own searches included;
// nothing is kept here (the last event and the later searches belong to atspi_events.h).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/dbus_call.h"

namespace atspi {

// The focused object under an application's root; nullopt when none is found by `deadline`.
std::optional<dbus::ObjectRef> searchFocus(const dbus::ObjectRef& root, Deadline deadline);

// The element the last focus event named, when it belongs to `pid` (any process when absent).
std::optional<platform::ax::Read> announcedFocus(std::optional<std::int32_t> pid,
                                                 Deadline deadline);

// AXFocusedUIElement of process `pid`'s application.
platform::ax::Read applicationFocus(std::int32_t pid, Deadline deadline);

}  // namespace atspi
