#include "platform/x11/secure_input.h"

#include "platform/x11/thread_connection.h"

namespace x11 {

bool keyboardGrabbedElsewhere() {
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

}  // namespace x11
