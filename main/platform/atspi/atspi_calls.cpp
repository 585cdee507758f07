#include "platform/atspi/atspi_calls.h"

#include <utility>

namespace atspi {

platform::ax::AXError errorOf(const dbus::Reply& reply) {
  using platform::ax::AXError;
  switch (reply.failure.value_or(dbus::Failure::failed)) {
    case dbus::Failure::timedOut:
      return AXError::cannotComplete;
    case dbus::Failure::gone:
      return AXError::invalidUIElement;
    case dbus::Failure::unsupported:
      return AXError::attributeUnsupported;
    case dbus::Failure::failed:
      break;
  }
  return AXError::failure;
}

dbus::Reply invoke(const dbus::ObjectRef& object, const char* interface, const char* method,
                   Deadline deadline, std::initializer_list<std::int32_t> arguments) {
  auto message = dbus::methodCall(object.name, object.path, interface, method);
  if (!message) return {nullptr, dbus::Failure::failed};
  for (const std::int32_t argument : arguments) {
    const dbus_int32_t value = argument;
    dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID);
  }
  auto reply = callBus(message, deadline);
  if (reply.failure == dbus::Failure::gone) forget(object.name);
  return reply;
}

std::optional<dbus::ObjectRef> rootOf(std::int32_t pid, Deadline deadline) {
  auto name = applicationOf(pid, deadline);
  if (!name) return std::nullopt;
  return dbus::ObjectRef{std::move(*name), kRootPath};
}

std::optional<dbus::ObjectRef> parentOf(const dbus::ObjectRef& object, Deadline deadline) {
  const auto reply = property(object, "org.a11y.atspi.Accessible", "Parent", deadline);
  return dbus::readObject(reply.message);
}

std::optional<std::uint32_t> roleOfObject(const dbus::ObjectRef& object, Deadline deadline,
                                          platform::ax::AXError* error) {
  const auto reply = invoke(object, "org.a11y.atspi.Accessible", "GetRole", deadline);
  const auto role = dbus::readUint32(reply.message);
  if (!role) {
    if (error != nullptr) *error = reply.ok() ? platform::ax::AXError::failure : errorOf(reply);
    return std::nullopt;
  }
  if (*role == ATSPI_ROLE_FILLER || *role == ATSPI_ROLE_PANEL) {
    const auto parent = parentOf(object, deadline);
    if (parent && parent->path == kRootPath) return ATSPI_ROLE_FRAME;
  }
  return role;
}

std::optional<States> statesOf(const dbus::ObjectRef& object, Deadline deadline,
                               platform::ax::AXError* error) {
  const auto reply = invoke(object, "org.a11y.atspi.Accessible", "GetState", deadline);
  auto words = dbus::readUint32s(reply.message);
  if (!words) {
    if (error != nullptr) *error = reply.ok() ? platform::ax::AXError::failure : errorOf(reply);
    return std::nullopt;
  }
  return States{std::move(*words)};
}

std::optional<std::vector<dbus::ObjectRef>> childrenOf(const dbus::ObjectRef& object,
                                                       Deadline deadline,
                                                       platform::ax::AXError* error) {
  const auto reply = invoke(object, "org.a11y.atspi.Accessible", "GetChildren", deadline);
  auto children = dbus::readObjects(reply.message);
  if (!children && error != nullptr) {
    *error = reply.ok() ? platform::ax::AXError::failure : errorOf(reply);
  }
  return children;
}

dbus::Reply extentsOf(const dbus::ObjectRef& object, Deadline deadline) {
  auto message =
      dbus::methodCall(object.name, object.path, "org.a11y.atspi.Component", "GetExtents");
  const dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
  if (!message ||
      !dbus_message_append_args(message.get(), DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID)) {
    return {nullptr, dbus::Failure::failed};
  }
  return callBus(message, deadline);
}

}  // namespace atspi
