#include "platform/session.h"

#include "platform/sim/desktop.h"

namespace platform::session {

std::optional<std::int32_t> secureInputPid() {
  return sim::Desktop::shared().withState([](sim::DesktopState& s) -> std::optional<std::int32_t> {
    if (!s.scene.secureInput) return std::nullopt;
    return s.scene.secureInputPid;
  });
}

}  // namespace platform::session
