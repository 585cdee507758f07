#include "platform/accessibility.h"
#include "platform/sim/desktop.h"

namespace platform::ax {

bool isProcessTrusted() {
  return sim::Desktop::shared().withState([](sim::DesktopState& s) { return s.scene.trusted; });
}

bool isSecureEventInputEnabled() {
  return sim::Desktop::shared().withState([](sim::DesktopState& s) { return s.scene.secureInput; });
}

}  // namespace platform::ax
