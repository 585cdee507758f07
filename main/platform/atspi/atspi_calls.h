// The calls every accessibility read makes: a method on an object, what a failed reply means to
// the seam, and what any object answers of itself (parent, role, states, children, rectangle).
// Any thread; each call blocks until its deadline at most.
#pragma once

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/dbus_call.h"

namespace atspi {

// The seam's error for a reply that failed.
platform::ax::AXError errorOf(const dbus::Reply& reply);

// A method call on an object, with int32 arguments; an object that is gone takes its
// application's entries with it (forget()).
dbus::Reply invoke(const dbus::ObjectRef& object, const char* interface, const char* method,
                   Deadline deadline, std::initializer_list<std::int32_t> arguments = {});

// The root object of process `pid`'s application.
std::optional<dbus::ObjectRef> rootOf(std::int32_t pid, Deadline deadline);
std::optional<dbus::ObjectRef> parentOf(const dbus::ObjectRef& object, Deadline deadline);

// Where given, `error` says why a read below gave nothing.

// The object's role, where a generic container right under its application counts as a frame:
// Qt gives plain top-level widgets the filler role.
std::optional<std::uint32_t> roleOfObject(const dbus::ObjectRef& object, Deadline deadline,
                                          platform::ax::AXError* error = nullptr);

struct States {
  std::vector<std::uint32_t> words;
  bool has(AtspiStateType state) const {
    const auto index = static_cast<std::size_t>(state) / 32;
    return index < words.size() && (words[index] >> (static_cast<unsigned>(state) % 32)) & 1U;
  }
};
std::optional<States> statesOf(const dbus::ObjectRef& object, Deadline deadline,
                               platform::ax::AXError* error = nullptr);

std::optional<std::vector<dbus::ObjectRef>> childrenOf(const dbus::ObjectRef& object,
                                                       Deadline deadline,
                                                       platform::ax::AXError* error = nullptr);

// The object's rectangle in screen coordinates.
dbus::Reply extentsOf(const dbus::ObjectRef& object, Deadline deadline);

}  // namespace atspi
