// Process activities that keep the system from throttling timed work.
// Filled in by the change that first needs it; the simulated desktop implements it in sim/.
#pragma once

namespace platform {}  // namespace platform
