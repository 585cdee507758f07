// Quartz event taps: creation at a location and placement with options and a mask, enabling, run loop sources, the tap-disabled notifications.
// Filled in by the change that first needs it; the simulated desktop implements it in sim/.
#pragma once

namespace platform {}  // namespace platform
