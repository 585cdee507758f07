#include "platform/x11/atspi_calls.h"

namespace x11::atspi {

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

}  // namespace x11::atspi
