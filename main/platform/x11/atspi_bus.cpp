#include "platform/x11/atspi_bus.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace x11::atspi {

namespace {

constexpr auto kAddressTimeout = std::chrono::milliseconds(500);
constexpr auto kRetryAfter = std::chrono::seconds(2);

struct Bus {
  std::mutex mutex;
  dbus::Connection connection;
  std::optional<std::string> address;
  std::optional<Clock::time_point> triedAt;
};

thread_local dbus::Connection threadConnection;

Bus& bus() {
  static Bus shared;
  return shared;
}

struct Directory {
  std::mutex mutex;
  std::map<std::string, std::int32_t> pids;
  std::map<std::string, TextUnits> units;
};

Directory& directory() {
  static Directory shared;
  return shared;
}

std::optional<std::string> askAddress(DBusConnection& session) {
  const auto reply = dbus::call(
      session, dbus::methodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
      kAddressTimeout);
  auto address = dbus::readString(reply.message);
  if (!address || address->empty()) return std::nullopt;
  return address;
}

// Screen readers set this too; it stays on after the helper, as theirs does.
void enableToolkitAccessibility(DBusConnection& session) {
  auto message =
      dbus::methodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
  if (!message) return;
  DBusMessageIter args;
  dbus_message_iter_init_append(message.get(), &args);
  const char* interface = "org.a11y.Status";
  const char* name = "IsEnabled";
  const dbus_bool_t on = TRUE;
  DBusMessageIter variant;
  if (!dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface) ||
      !dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &name) ||
      !dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "b", &variant)) {
    return;
  }
  dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &on);
  dbus_message_iter_close_container(&args, &variant);
  dbus::call(session, message, kAddressTimeout);
}

}  // namespace

std::chrono::milliseconds remaining(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

dbus::Connection callConnection() {
  auto& shared = bus();
  const std::lock_guard lock(shared.mutex);
  if (shared.connection && dbus_connection_get_is_connected(shared.connection.get())) {
    return shared.connection;
  }
  shared.connection.reset();
  const auto now = Clock::now();
  if (shared.triedAt && now - *shared.triedAt < kRetryAfter) return nullptr;
  shared.triedAt = now;
  // Without a session address libdbus would launch a bus of its own.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return nullptr;
  const auto session = dbus::connectSession();
  if (!session) return nullptr;
  auto address = askAddress(*session);
  if (!address) return nullptr;
  shared.connection = dbus::connectAddress(*address);
  if (!shared.connection) return nullptr;
  shared.address = std::move(address);
  enableToolkitAccessibility(*session);
  return shared.connection;
}

std::optional<std::string> busAddress() {
  if (!callConnection()) return std::nullopt;
  auto& shared = bus();
  const std::lock_guard lock(shared.mutex);
  return shared.address;
}

ThreadConnection::ThreadConnection(dbus::Connection connection)
    : previous_(std::exchange(threadConnection, std::move(connection))) {}

ThreadConnection::~ThreadConnection() { threadConnection = std::move(previous_); }

dbus::Reply callBus(const dbus::Message& message, Deadline deadline) {
  const auto connection = threadConnection ? threadConnection : callConnection();
  if (!connection) return dbus::Reply{nullptr, dbus::Failure::gone};
  return dbus::call(*connection, message, remaining(deadline));
}

dbus::Reply property(const dbus::ObjectRef& object, const char* interface, const char* name,
                     Deadline deadline) {
  auto message =
      dbus::methodCall(object.name, object.path, "org.freedesktop.DBus.Properties", "Get");
  if (!message || !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &interface,
                                            DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    return dbus::Reply{nullptr, dbus::Failure::failed};
  }
  return callBus(message, deadline);
}

std::optional<std::int32_t> pidOf(const std::string& busName, Deadline deadline) {
  {
    auto& shared = directory();
    const std::lock_guard lock(shared.mutex);
    if (const auto found = shared.pids.find(busName); found != shared.pids.end()) {
      return found->second;
    }
  }
  auto message = dbus::methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID");
  const char* name = busName.c_str();
  if (!message ||
      !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  const auto pid = dbus::readUint32(callBus(message, deadline).message);
  if (!pid) return std::nullopt;
  auto& shared = directory();
  const std::lock_guard lock(shared.mutex);
  shared.pids[busName] = static_cast<std::int32_t>(*pid);
  return static_cast<std::int32_t>(*pid);
}

// The registry lists the applications that embedded themselves in it; one that started before
// the registry was up may never have (seen with GTK 4), though it serves its objects and sends
// its events. The bus's own list of connections finds those.
std::optional<std::string> applicationOf(std::int32_t pid, Deadline deadline) {
  const auto registered =
      dbus::readObjects(callBus(dbus::methodCall("org.a11y.atspi.Registry", kRootPath,
                                                 "org.a11y.atspi.Accessible", "GetChildren"),
                                deadline)
                            .message);
  for (const auto& application : registered.value_or(std::vector<dbus::ObjectRef>{})) {
    if (pidOf(application.name, deadline) == pid) return application.name;
  }
  const auto reply = callBus(dbus::methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "ListNames"),
                             deadline);
  if (!reply.ok()) return std::nullopt;
  DBusMessageIter args;
  if (!dbus_message_iter_init(reply.message.get(), &args) ||
      dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY) {
    return std::nullopt;
  }
  DBusMessageIter names;
  dbus_message_iter_recurse(&args, &names);
  for (; dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING;
       dbus_message_iter_next(&names)) {
    const char* name = nullptr;
    dbus_message_iter_get_basic(&names, &name);
    // Unique names only: a well-known name is another name for one of them.
    if (name != nullptr && name[0] == ':' && pidOf(name, deadline) == pid) return std::string(name);
  }
  return std::nullopt;
}

TextUnits textUnitsOf(const std::string& busName, Deadline deadline) {
  {
    auto& shared = directory();
    const std::lock_guard lock(shared.mutex);
    if (const auto found = shared.units.find(busName); found != shared.units.end()) {
      return found->second;
    }
  }
  const auto reply =
      property({busName, kRootPath}, "org.a11y.atspi.Application", "ToolkitName", deadline);
  const auto toolkit = dbus::readString(reply.message);
  // Unanswered, the default is not kept: the next question asks again.
  if (!toolkit) return TextUnits::codePoints;
  const TextUnits units = x11::textUnitsOf(*toolkit);
  auto& shared = directory();
  const std::lock_guard lock(shared.mutex);
  shared.units[busName] = units;
  return units;
}

void forget(const std::string& busName) {
  auto& shared = directory();
  const std::lock_guard lock(shared.mutex);
  shared.pids.erase(busName);
  shared.units.erase(busName);
}

}  // namespace x11::atspi
