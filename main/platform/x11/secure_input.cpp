#include "platform/x11/secure_input.h"

#include "platform/accessibility.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/x11/thread_connection.h"

namespace x11 {

namespace {

struct Answer {
  bool grabbed = false;
  // The question was a grab on the root, which told the focused window that it lost the keyboard
  // and got it back. Toolkits turn that into focus events, which make the focus observer ask
  // again; such an answer is kept for a while to end that loop.
  bool disturbedFocus = false;
};

constexpr auto kDisturbingAnswerKeptFor = std::chrono::seconds(2);

bool heldElsewhere(int status) { return status == AlreadyGrabbed || status == GrabFrozen; }

// A grab on the window that has the focus moves no focus, so it tells nobody anything. The
// keyboard is frozen while the helper holds it: keys typed meanwhile wait in the server and go to
// the focused window at the ungrab, instead of to the helper, which would lose them.
Answer askServer() {
  auto* connection = threadConnection();
  if (connection == nullptr) return {};
  ::Display* display = connection->display();
  ::Window focus = None;
  int revertTo = 0;
  XGetInputFocus(display, &focus, &revertTo);
  if (focus != None && focus != PointerRoot) {
    ErrorTrap trap(display);
    const int status =
        XGrabKeyboard(display, focus, False, GrabModeAsync, GrabModeSync, CurrentTime);
    if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
    // A focus window that is unmapped or already gone is asked about through the root.
    if (trap.check() == Success && status != GrabNotViewable) {
      return {.grabbed = heldElsewhere(status)};
    }
  }
  ErrorTrap trap(display);
  const int status =
      XGrabKeyboard(display, connection->root(), False, GrabModeAsync, GrabModeSync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
  XFlush(display);
  return {.grabbed = heldElsewhere(status), .disturbedFocus = status == GrabSuccess};
}

}  // namespace

bool keyboardGrabbedElsewhere() {
  using Clock = std::chrono::steady_clock;
  static std::mutex mutex;
  static std::optional<Clock::time_point> keptUntil;
  static bool grabbed = false;
  const std::lock_guard lock(mutex);
  const auto now = Clock::now();
  if (!keptUntil || now >= *keptUntil) {
    const Answer answer = askServer();
    grabbed = answer.grabbed;
    keptUntil =
        answer.disturbedFocus ? std::optional(now + kDisturbingAnswerKeptFor) : std::nullopt;
  }
  return grabbed;
}

}  // namespace x11

// Secure event input on X11 is another client holding the keyboard grab.
bool platform::ax::isSecureEventInputEnabled() { return x11::keyboardGrabbedElsewhere(); }
