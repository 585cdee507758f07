// What an accessibility element is: an object on the accessibility bus, an application (by
// process), the system-wide element, or a panel's bar read from its window by the desktop. Any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/dbus_call.h"

namespace platform::ax {

class ElementRef {
 public:
  enum class Kind { systemWide, application, panelBar, object };
  ElementRef(Kind kind, std::int32_t pid, std::uint64_t window, atspi::dbus::ObjectRef object)
      : kind(kind), pid(pid), window(window), object(std::move(object)) {}
  const Kind kind;
  const std::int32_t pid;                      // application, panelBar
  const std::uint64_t window;                  // panelBar: the desktop's id of its window
  const atspi::dbus::ObjectRef object;         // object
  mutable std::atomic<float> timeout{0};       // its own messaging time-out; 0: the process's
  mutable std::atomic<std::int64_t> role{-1};  // the AT-SPI role, once read (it never changes)
};

}  // namespace platform::ax

namespace atspi {

// The element for an object on the bus: an application's root object stands for its
// application element, as on the platform.
std::optional<platform::ax::Element> elementFor(const dbus::ObjectRef& object, Deadline deadline);
// The read of an attribute whose value is that element: no value without one.
platform::ax::Read elementRead(std::optional<dbus::ObjectRef> object, Deadline deadline);

}  // namespace atspi
