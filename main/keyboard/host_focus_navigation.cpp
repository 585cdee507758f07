#include "keyboard/host_focus_navigation.h"

#include "focus/host_input_focus_observer.h"

void reportHostFocusNavigation() { HostInputFocusObserver::shared().hostFocusNavigation(); }
