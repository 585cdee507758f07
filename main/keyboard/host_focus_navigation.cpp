#include "keyboard/host_focus_navigation.h"

void reportHostFocusNavigation() {
  // Deliberately empty until the host input focus observer exists; its change makes this call
  // HostInputFocusObserver::shared().hostFocusNavigation().
}
