// The calls every accessibility read makes: a method on an object, and what a failed reply means
// to the seam. Any thread.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/accessibility.h"
#include "platform/x11/atspi_bus.h"
#include "platform/x11/dbus_call.h"

namespace x11::atspi {

// The seam's error for a reply that failed.
platform::ax::AXError errorOf(const dbus::Reply& reply);

// A method call on an object, with int32 arguments; an object that is gone takes its
// application's entries with it (forget()).
dbus::Reply invoke(const dbus::ObjectRef& object, const char* interface, const char* method,
                   Deadline deadline, std::initializer_list<std::int32_t> arguments = {});

}  // namespace x11::atspi
