// The X server does not say which client holds a grab, so the process behind secure input is
// never known here: nullopt, as the seam allows when the system does not say.
#include "platform/session.h"

namespace platform::session {

std::optional<std::int32_t> secureInputPid() { return std::nullopt; }

}  // namespace platform::session
