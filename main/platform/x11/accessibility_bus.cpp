#include "platform/x11/accessibility_bus.h"

#include <dbus/dbus.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace x11 {

namespace {

struct ConnectionCloser {
  void operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
struct ErrorFree {
  DBusError error;
  ErrorFree() { dbus_error_init(&error); }
  ErrorFree(const ErrorFree&) = delete;
  ErrorFree& operator=(const ErrorFree&) = delete;
  ~ErrorFree() { dbus_error_free(&error); }
};

constexpr int kCallTimeoutMs = 500;
constexpr auto kRecheckAfter = std::chrono::seconds(2);

bool askBus() {
  ErrorFree error;
  // A private connection: the shared one would be kept for the process and never closed.
  const std::unique_ptr<DBusConnection, ConnectionCloser> bus(
      dbus_bus_get_private(DBUS_BUS_SESSION, &error.error));
  if (!bus) return false;
  dbus_connection_set_exit_on_disconnect(bus.get(), false);
  const std::unique_ptr<DBusMessage, MessageUnref> call(
      dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
  if (!call) return false;
  const std::unique_ptr<DBusMessage, MessageUnref> reply(dbus_connection_send_with_reply_and_block(
      bus.get(), call.get(), kCallTimeoutMs, &error.error));
  if (!reply) return false;
  const char* address = nullptr;
  return dbus_message_get_args(reply.get(), &error.error, DBUS_TYPE_STRING, &address,
                               DBUS_TYPE_INVALID) &&
         address != nullptr && *address != '\0';
}

}  // namespace

bool accessibilityBusAnswers() {
  static std::mutex mutex;
  static std::optional<std::chrono::steady_clock::time_point> askedAt;
  static bool answered = false;
  const std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (!askedAt || now - *askedAt >= kRecheckAfter) {
    answered = askBus();
    askedAt = now;
  }
  return answered;
}

}  // namespace x11
