#include "platform/x11/secure_input.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/x11/thread_connection.h"

namespace x11 {

namespace {

// Our own grab tells the focused window it lost the keyboard and got it back; toolkits turn that
// into focus and window events, which make the focus observer ask again. Answering from the last
// question for a while ends that loop, and keeps the flicker to one per interval.
constexpr auto kAnswerKeptFor = std::chrono::seconds(2);

bool askServer() {
  auto* connection = threadConnection();
  if (connection == nullptr) return false;
  ::Display* display = connection->display();
  ErrorTrap trap(display);
  const int status =
      XGrabKeyboard(display, connection->root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
  XFlush(display);
  return status == AlreadyGrabbed || status == GrabFrozen;
}

}  // namespace

bool keyboardGrabbedElsewhere() {
  using Clock = std::chrono::steady_clock;
  static std::mutex mutex;
  static std::optional<Clock::time_point> askedAt;
  static bool grabbed = false;
  const std::lock_guard lock(mutex);
  const auto now = Clock::now();
  if (!askedAt || now - *askedAt >= kAnswerKeptFor) {
    grabbed = askServer();
    askedAt = now;
  }
  return grabbed;
}

}  // namespace x11
