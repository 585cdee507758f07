// The accessibility bus (AT-SPI2): the connection calls go over, what trust means on Linux, the
// applications on the bus and how they count text. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/atspi/dbus_call.h"
#include "platform/atspi/text_units.h"

namespace atspi {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// The time left until `deadline`, at least a millisecond, so a late call fails at once.
std::chrono::milliseconds remaining(Deadline deadline);

// The connection every call shares. It is made on a thread of its own, each step with a short
// time-out, and a caller waits for it a bounded while; while the bus is absent it is asked for
// again at most every two seconds, so a question costs nothing in between. Reaching the bus also
// turns toolkit accessibility on for the run (atspi_status.h), which Qt applications wait for
// before they expose their trees.
dbus::Connection callConnection();
// The bus's address, for a connection of one's own (the event thread's).
std::optional<std::string> busAddress();

// Calls from this thread go over `connection` instead of the shared one while the returned
// guard lives. libdbus lets one thread at a time wait on a connection, so a long errand (the
// event thread's focus search) on the shared one would hold every other caller up.
class ThreadConnection {
 public:
  explicit ThreadConnection(dbus::Connection connection);
  ThreadConnection(const ThreadConnection&) = delete;
  ThreadConnection& operator=(const ThreadConnection&) = delete;
  ~ThreadConnection();

 private:
  dbus::Connection previous_;
};

// A call on the shared connection, or this thread's own; `gone` when the bus is not there.
dbus::Reply callBus(const dbus::Message& message, Deadline deadline);
// org.freedesktop.DBus.Properties.Get.
dbus::Reply property(const dbus::ObjectRef& object, const char* interface, const char* name,
                     Deadline deadline);

// The process behind a bus name (kept: unique names are never reused on a bus).
std::optional<std::int32_t> pidOf(const std::string& busName, Deadline deadline);
// The bus name of process `pid`'s application, among the registry's applications.
std::optional<std::string> applicationOf(std::int32_t pid, Deadline deadline);
// How the application behind `busName` counts text offsets (its ToolkitName; kept).
TextUnits textUnitsOf(const std::string& busName, Deadline deadline);
// An application that left the bus: its entries go.
void forget(const std::string& busName);

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// The path an answer names for no object.
constexpr const char* kNullPath = "/org/a11y/atspi/null";

}  // namespace atspi
