#include "platform/atspi/atspi_status.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/atspi/dbus_call.h"

namespace atspi {

namespace {

constexpr auto kStatusTimeout = std::chrono::milliseconds(500);
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<bool> turnedOn{false};
int signalPipe[2] = {-1, -1};  // written by the handler, read by the restoring thread

dbus::Message setEnabled(bool on) {
  auto message =
      dbus::methodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
  if (!message) return nullptr;
  DBusMessageIter args;
  dbus_message_iter_init_append(message.get(), &args);
  const char* interface = "org.a11y.Status";
  const char* name = "IsEnabled";
  const dbus_bool_t value = on ? TRUE : FALSE;
  DBusMessageIter variant;
  if (!dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface) ||
      !dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &name) ||
      !dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "b", &variant) ||
      !dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value) ||
      !dbus_message_iter_close_container(&args, &variant)) {
    return nullptr;
  }
  return message;
}

std::optional<bool> isEnabled(DBusConnection& session) {
  auto message =
      dbus::methodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get");
  const char* interface = "org.a11y.Status";
  const char* name = "IsEnabled";
  if (!message || !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &interface,
                                            DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  return dbus::readBool(dbus::call(session, message, kStatusTimeout).message);
}

void onSignal(int number) {
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// The handler can only note the signal; this thread restores, then lets the signal do what it
// would have done.
void restoreOnSignals() {
  if (::pipe(signalPipe) != 0) return;
  for (const int number : kSignals) {
    struct sigaction previous {};
    if (sigaction(number, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
  }
  std::thread([] {
    unsigned char byte = 0;
    for (;;) {
      const auto got = ::read(signalPipe[0], &byte, 1);
      if (got == 1) break;
      if (got < 0 && errno == EINTR) continue;
      return;
    }
    restoreAfterRun();
    std::signal(byte, SIG_DFL);
    std::raise(byte);
  }).detach();
}

}  // namespace

void enableForRun(DBusConnection& session) {
  static std::once_flag once;
  std::call_once(once, [&session] {
    if (isEnabled(session).value_or(false)) return;
    // Marked before asking: a helper that ends while the switch is still being set turns it
    // off again rather than leaving it on for good.
    turnedOn.store(true);
    restoreOnSignals();
    dbus::call(session, setEnabled(true), kStatusTimeout);
  });
}

void restoreAfterRun() {
  if (!turnedOn.exchange(false)) return;
  const auto session = dbus::connectSession(kStatusTimeout);
  if (session) dbus::call(*session, setEnabled(false), kStatusTimeout);
}

}  // namespace atspi
