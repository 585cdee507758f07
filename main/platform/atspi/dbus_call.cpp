#include "platform/atspi/dbus_call.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace atspi::dbus {

namespace {

struct ErrorHolder {
  DBusError error;
  ErrorHolder() { dbus_error_init(&error); }
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
  ~ErrorHolder() { dbus_error_free(&error); }
};

Connection adopt(DBusConnection* raw) {
  if (raw == nullptr) return nullptr;
  // A lost bus must not end the process, which is libdbus's default for the buses it knows.
  dbus_connection_set_exit_on_disconnect(raw, false);
  return Connection(raw, [](DBusConnection* connection) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  });
}

void initThreads() {
  static std::once_flag once;
  std::call_once(once, [] { dbus_threads_init_default(); });
}

Failure classify(const char* name) {
  const auto is = [name](const char* candidate) { return std::strcmp(name, candidate) == 0; };
  if (is(DBUS_ERROR_NO_REPLY) || is(DBUS_ERROR_TIMEOUT) || is(DBUS_ERROR_TIMED_OUT)) {
    return Failure::timedOut;
  }
  if (is(DBUS_ERROR_SERVICE_UNKNOWN) || is(DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      is(DBUS_ERROR_UNKNOWN_OBJECT) || is(DBUS_ERROR_DISCONNECTED) || is(DBUS_ERROR_NO_SERVER)) {
    return Failure::gone;
  }
  if (is(DBUS_ERROR_UNKNOWN_METHOD) || is(DBUS_ERROR_UNKNOWN_INTERFACE) ||
      is(DBUS_ERROR_UNKNOWN_PROPERTY)) {
    return Failure::unsupported;
  }
  return Failure::failed;
}

// libdbus aborts the process on a message addressed to an invalid name or path, and the names
// in an application's answers are whatever it chose to send.
bool isValidName(const char* name) {
  return name != nullptr && dbus_validate_bus_name(name, nullptr);
}
bool isValidPath(const char* path) { return path != nullptr && dbus_validate_path(path, nullptr); }

// The first argument, looked at through a property's variant.
std::optional<DBusMessageIter> firstArgument(const Message& reply) {
  if (!reply) return std::nullopt;
  DBusMessageIter iter;
  if (!dbus_message_iter_init(reply.get(), &iter)) return std::nullopt;
  if (dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
    DBusMessageIter inner;
    dbus_message_iter_recurse(&iter, &inner);
    return inner;
  }
  return iter;
}

template <class T>
std::optional<T> readBasic(const Message& reply, int type) {
  auto iter = firstArgument(reply);
  if (!iter || dbus_message_iter_get_arg_type(&*iter) != type) return std::nullopt;
  T value{};
  dbus_message_iter_get_basic(&*iter, &value);
  return value;
}

std::optional<ObjectRef> objectAt(DBusMessageIter& iter) {
  if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT) return std::nullopt;
  DBusMessageIter fields;
  dbus_message_iter_recurse(&iter, &fields);
  if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) return std::nullopt;
  const char* name = nullptr;
  dbus_message_iter_get_basic(&fields, &name);
  if (!dbus_message_iter_next(&fields) ||
      dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH) {
    return std::nullopt;
  }
  const char* path = nullptr;
  dbus_message_iter_get_basic(&fields, &path);
  if (!isValidName(name) || !isValidPath(path)) return std::nullopt;
  return ObjectRef{name, path};
}

}  // namespace

Connection connectSession(std::chrono::milliseconds timeout) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) return nullptr;
  return connectAddress(address, timeout);
}

// libdbus's own registration waits for the bus's answer with its default of 25 seconds; a bus
// that accepts the connection and then hangs would hold the caller that long.
Connection connectAddress(const std::string& address, std::chrono::milliseconds timeout) {
  initThreads();
  ErrorHolder error;
  DBusConnection* raw = dbus_connection_open_private(address.c_str(), &error.error);
  if (raw == nullptr) return nullptr;
  auto connection = adopt(raw);
  const auto reply =
      call(*connection, methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"),
           timeout);
  const auto name = readString(reply.message);
  if (!name || !dbus_bus_set_unique_name(raw, name->c_str())) return nullptr;
  return connection;
}

Message methodCall(const std::string& destination, const std::string& path, const char* interface,
                   const char* method) {
  if (!isValidName(destination.c_str()) || !isValidPath(path.c_str())) return nullptr;
  return Message(
      dbus_message_new_method_call(destination.c_str(), path.c_str(), interface, method));
}

Reply call(DBusConnection& connection, const Message& message, std::chrono::milliseconds timeout) {
  if (!message) return Reply{nullptr, Failure::failed};
  ErrorHolder error;
  const int milliseconds = static_cast<int>(std::max<std::chrono::milliseconds::rep>(
      1, std::min<std::chrono::milliseconds::rep>(timeout.count(), 0x7fffffff)));
  Message reply(dbus_connection_send_with_reply_and_block(&connection, message.get(), milliseconds,
                                                          &error.error));
  if (reply) return Reply{std::move(reply), std::nullopt};
  return Reply{nullptr,
               dbus_error_is_set(&error.error) ? classify(error.error.name) : Failure::failed};
}

void discardQueued(DBusConnection& connection) {
  while (dbus_connection_dispatch(&connection) == DBUS_DISPATCH_DATA_REMAINS) {
  }
}

std::optional<std::int32_t> readInt32(const Message& reply) {
  return readBasic<dbus_int32_t>(reply, DBUS_TYPE_INT32);
}

std::optional<std::uint32_t> readUint32(const Message& reply) {
  return readBasic<dbus_uint32_t>(reply, DBUS_TYPE_UINT32);
}

std::optional<bool> readBool(const Message& reply) {
  const auto value = readBasic<dbus_bool_t>(reply, DBUS_TYPE_BOOLEAN);
  if (!value) return std::nullopt;
  return *value != 0;
}

std::optional<std::string> readString(const Message& reply) {
  const auto value = readBasic<const char*>(reply, DBUS_TYPE_STRING);
  if (!value || *value == nullptr) return std::nullopt;
  return std::string(*value);
}

std::optional<ObjectRef> readObject(const Message& reply) {
  auto iter = firstArgument(reply);
  if (!iter) return std::nullopt;
  return objectAt(*iter);
}

std::optional<std::vector<ObjectRef>> readObjects(const Message& reply) {
  auto iter = firstArgument(reply);
  if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_ARRAY) return std::nullopt;
  DBusMessageIter items;
  dbus_message_iter_recurse(&*iter, &items);
  std::vector<ObjectRef> objects;
  if (dbus_message_iter_get_element_type(&*iter) != DBUS_TYPE_STRUCT) return std::nullopt;
  // An entry with an invalid name is left out; the others still stand.
  for (; dbus_message_iter_get_arg_type(&items) != DBUS_TYPE_INVALID;
       dbus_message_iter_next(&items)) {
    if (auto object = objectAt(items)) objects.push_back(std::move(*object));
  }
  return objects;
}

std::optional<std::vector<std::uint32_t>> readUint32s(const Message& reply) {
  auto iter = firstArgument(reply);
  if (!iter || dbus_message_iter_get_arg_type(&*iter) != DBUS_TYPE_ARRAY) return std::nullopt;
  DBusMessageIter items;
  dbus_message_iter_recurse(&*iter, &items);
  std::vector<std::uint32_t> values;
  while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_UINT32) {
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&items, &value);
    values.push_back(value);
    dbus_message_iter_next(&items);
  }
  if (dbus_message_iter_get_arg_type(&items) != DBUS_TYPE_INVALID) return std::nullopt;
  return values;
}

std::optional<std::vector<std::int32_t>> readInt32s(const Message& reply) {
  if (!reply) return std::nullopt;
  DBusMessageIter outer;
  std::vector<std::int32_t> values;
  if (!dbus_message_iter_init(reply.get(), &outer)) return values;
  DBusMessageIter iter = outer;
  if (dbus_message_iter_get_arg_type(&outer) == DBUS_TYPE_STRUCT) {
    dbus_message_iter_recurse(&outer, &iter);
  }
  while (dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_INT32) {
    dbus_int32_t value = 0;
    dbus_message_iter_get_basic(&iter, &value);
    values.push_back(value);
    dbus_message_iter_next(&iter);
  }
  if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_INVALID) return std::nullopt;
  return values;
}

}  // namespace atspi::dbus
