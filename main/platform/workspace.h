// Workspace: running and frontmost applications, activation notifications, opening URLs.
// Filled in by the change that first needs it; the simulated desktop implements it in sim/.
#pragma once

namespace platform {}  // namespace platform
