// The user's window server session. Any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::session {

// The process that likely holds secure event input on; nullopt while it is off or when the
// system does not say. On the platform the session dictionary (CGSessionCopyCurrentDictionary)
// names it under a key that is not a documented constant: it may be absent on some systems, and
// it has been seen to name the frontmost application rather than the one that turned secure
// input on. Say "likely" wherever it is shown.
std::optional<std::int32_t> secureInputPid();

}  // namespace platform::session
