#include "platform/atspi/atspi_bus.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/atspi/atspi_status.h"

namespace atspi {

namespace {

constexpr auto kConnectTimeout = std::chrono::milliseconds(500);
constexpr auto kRetryAfter = std::chrono::seconds(2);
// How long a caller waits for a connection being made: each of its five steps has
// kConnectTimeout.
constexpr auto kConnectWait = std::chrono::milliseconds(2500);

struct Bus {
  std::mutex mutex;
  std::condition_variable settled;
  dbus::Connection connection;
  std::optional<std::string> address;
  std::optional<Clock::time_point> triedAt;
  bool connecting = false;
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
      kConnectTimeout);
  auto address = dbus::readString(reply.message);
  if (!address || address->empty()) return std::nullopt;
  return address;
}

// On a thread of its own, so a bus that hangs holds up no caller beyond kConnectWait.
void connect() {
  auto& shared = bus();
  dbus::Connection session = dbus::connectSession(kConnectTimeout);
  std::optional<std::string> address = session ? askAddress(*session) : std::nullopt;
  dbus::Connection connection =
      address ? dbus::connectAddress(*address, kConnectTimeout) : dbus::Connection();
  // Before the first call goes out: Qt applications expose their trees only once it is on.
  if (connection) enableForRun(*session);
  {
    const std::lock_guard lock(shared.mutex);
    if (connection) {
      shared.connection = connection;
      shared.address = std::move(address);
    }
    shared.connecting = false;
  }
  shared.settled.notify_all();
}

}  // namespace

std::chrono::milliseconds remaining(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

dbus::Connection callConnection() {
  auto& shared = bus();
  std::unique_lock lock(shared.mutex);
  if (shared.connection && dbus_connection_get_is_connected(shared.connection.get())) {
    return shared.connection;
  }
  shared.connection.reset();
  if (!shared.connecting) {
    const auto now = Clock::now();
    if (shared.triedAt && now - *shared.triedAt < kRetryAfter) return nullptr;
    shared.triedAt = now;
    shared.connecting = true;
    std::thread(connect).detach();
  }
  shared.settled.wait_for(lock, kConnectWait, [&shared] { return !shared.connecting; });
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
  if (threadConnection) return dbus::call(*threadConnection, message, remaining(deadline));
  const auto connection = callConnection();
  if (!connection) return dbus::Reply{nullptr, dbus::Failure::gone};
  auto reply = dbus::call(*connection, message, remaining(deadline));
  // Nothing else reads this connection: a reply that came after its call gave up (a stopped
  // application's) would stay queued, until libdbus stops reading at its limit.
  dbus::discardQueued(*connection);
  return reply;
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
  const TextUnits units = atspi::textUnitsOf(*toolkit);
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

}  // namespace atspi
