// The pointer location, as an empty event reports it (global, top-left origin).
// Filled in by the change that first needs it; the simulated desktop implements it in sim/.
#pragma once

namespace platform {}  // namespace platform
