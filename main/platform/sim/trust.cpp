#include "platform/accessibility.h"
#include "platform/sim/desktop.h"

namespace platform::ax {

bool isProcessTrusted() {
  return sim::Desktop::shared().withState([](sim::DesktopState& s) { return s.scene.trusted; });
}

bool isSecureEventInputEnabled() {
  return sim::Desktop::shared().withState([](sim::DesktopState& s) { return s.scene.secureInput; });
}

bool isProcessTrustedWithOptions(bool prompt) {
  return sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    // The system prompts only a process that is not trusted yet.
    if (prompt && !s.scene.trusted) ++s.trustPrompts;
    return s.scene.trusted;
  });
}

}  // namespace platform::ax
