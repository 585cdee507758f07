// Chromium-based applications build their accessibility tree only once a client asks for it
// with AXManualAccessibility; until then their focused field cannot be read. The helper asks
// each application once, the first time it reads that application's focus. It never sets
// AXEnhancedUserInterface, which does the same but disturbs window animations and window
// managers. Any thread; the set of pids asked is guarded by a lock of its own.
#pragma once

#include <cstdint>

namespace ManualAccessibility {

// Sets AXManualAccessibility to true on the application element of `pid`, with the focus
// lookup's messaging time-out, unless that was already tried for `pid`. A failure (most
// applications do not know the attribute) is ignored and not retried. A process that ends and
// whose pid is reused by a new one is not asked again.
void enableOnce(std::int32_t pid);

}  // namespace ManualAccessibility
