// A thin RAII layer over libdbus for the accessibility service: messages, connections, blocking
// calls with a time-out, and readers of the reply types AT-SPI uses. Any thread: libdbus
// connections are thread-safe once its thread support is on, which connect() ensures.
#pragma once

#include <dbus/dbus.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace atspi::dbus {

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;
// A private connection, closed when the last copy goes.
using Connection = std::shared_ptr<DBusConnection>;

// A private connection to the session bus (none without DBUS_SESSION_BUS_ADDRESS, where libdbus
// would start a bus of its own), or to the bus at `address`; null when it cannot be reached or
// does not answer within `timeout`.
Connection connectSession(std::chrono::milliseconds timeout);
Connection connectAddress(const std::string& address, std::chrono::milliseconds timeout);

// Why a call gave no reply.
enum class Failure {
  timedOut,     // no reply within the time-out: the peer is busy or stopped
  gone,         // the peer or the object no longer exists
  unsupported,  // the object does not implement the method or the interface
  failed,       // any other error reply, or a malformed one
};

struct Reply {
  Message message;                 // present on success
  std::optional<Failure> failure;  // present otherwise
  bool ok() const { return message != nullptr; }
};

// Null when `destination` is not a valid bus name or `path` not a valid object path.
Message methodCall(const std::string& destination, const std::string& path, const char* interface,
                   const char* method);
Reply call(DBusConnection& connection, const Message& message, std::chrono::milliseconds timeout);
// Drops the messages that wait on `connection` with no one to take them.
void discardQueued(DBusConnection& connection);

// An object on the bus: its owner's bus name and its path.
struct ObjectRef {
  std::string name;
  std::string path;
  bool operator==(const ObjectRef&) const = default;
};

// Readers of a reply's first argument; nullopt when the type differs. A property's reply (a
// variant) is unwrapped first. An object whose name or path is not valid is dropped: absent for
// readObject, left out of readObjects' list.
std::optional<std::int32_t> readInt32(const Message& reply);
std::optional<std::uint32_t> readUint32(const Message& reply);
std::optional<bool> readBool(const Message& reply);
std::optional<std::string> readString(const Message& reply);
std::optional<ObjectRef> readObject(const Message& reply);
std::optional<std::vector<ObjectRef>> readObjects(const Message& reply);
std::optional<std::vector<std::uint32_t>> readUint32s(const Message& reply);
// The reply's int32 arguments, or the int32 fields of its one struct: GetSelection's pair and
// GetExtents' rectangle.
std::optional<std::vector<std::int32_t>> readInt32s(const Message& reply);

}  // namespace atspi::dbus
